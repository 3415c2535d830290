// The live panel window: the board model's panels side by side, scaled up alike so small
// panels can be seen, each redrawn when its change count moves.
#include "sim/window.h"

#if __has_include(<SDL2/SDL.h>)
#include <SDL2/SDL.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "sim/panels.h"

namespace {

constexpr int GAP = 8;  // pixels between panels and around them
constexpr int FRAME_MS = 16;  // how often the panels are looked at

// A snapshot asked for by another thread, done by the window's thread at its next frame.
struct snapshot_request {
    std::mutex lock;
    std::condition_variable done;
    bool running = false;  // the window is up and takes requests
    const char *path = nullptr;  // a request waits
    std::string result;
    uint64_t served = 0, asked = 0;
};
snapshot_request &request = *new snapshot_request;  // lives past exit: other threads may ask late

struct shown_panel {
    sim_panel *panel;
    SDL_Texture *texture = nullptr;
    uint16_t width = 0, height = 0;
    uint32_t seen = 0;
    bool drawn = false;
    SDL_Rect where = {};
};

// The largest whole scale (1..4) at which the tallest panel stays within about 320 pixels.
int scale_for(const std::vector<shown_panel> &panels) {
    int tallest = 1;
    for (const shown_panel &p : panels) {
        tallest = p.height > tallest ? p.height : tallest;
        tallest = p.width > tallest ? p.width : tallest;
    }
    int s = 320 / tallest;
    return s < 1 ? 1 : (s > 4 ? 4 : s);
}

// Fetches a changed picture into its texture (made anew when the size changed). True when
// something new is to be shown.
bool refresh_texture(SDL_Renderer *renderer, shown_panel *p) {
    uint32_t changes = p->panel->changes();
    if (p->drawn && changes == p->seen) {
        return false;
    }
    std::vector<uint8_t> rgb;
    uint16_t w, h;
    p->panel->picture(&rgb, &w, &h);
    if (p->texture == nullptr || w != p->width || h != p->height) {
        if (p->texture != nullptr) {
            SDL_DestroyTexture(p->texture);
        }
        p->texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w, h);
        p->width = w;
        p->height = h;
    }
    if (p->texture != nullptr) {
        SDL_UpdateTexture(p->texture, nullptr, rgb.data(), w * 3);
    }
    p->seen = changes;
    p->drawn = true;
    return true;
}

void serve_snapshot(SDL_Renderer *renderer, int width, int height) {
    std::lock_guard<std::mutex> guard(request.lock);
    if (request.path == nullptr) {
        return;
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), width * 3) != 0) {
        request.result = std::string("the window could not be read: ") + SDL_GetError();
    } else {
        request.result = sim_png_write(request.path, rgb.data(), static_cast<uint16_t>(width),
                                       static_cast<uint16_t>(height));
    }
    request.path = nullptr;
    request.served = request.asked;
    request.done.notify_all();
}

void stop_serving() {
    std::lock_guard<std::mutex> guard(request.lock);
    request.running = false;
    if (request.path != nullptr) {
        request.path = nullptr;
        request.result = "the window was closed";
        request.served = request.asked;
        request.done.notify_all();
    }
}

}  // namespace

bool sim_window_run(const std::atomic<bool> *board_done, void (*on_close)(void), std::string *why) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *why = SDL_GetError();
        return false;
    }
    std::vector<shown_panel> panels;
    std::string title = "Lumora";
    for (sim_panel *p : sim_panels()) {
        shown_panel shown;
        shown.panel = p;
        std::vector<uint8_t> rgb;
        p->picture(&rgb, &shown.width, &shown.height);
        panels.push_back(shown);
        title += (panels.size() == 1 ? ": " : ", ") + p->name();
    }
    if (panels.empty()) {
        title += ": no panel in the board model";
    }
    int scale = scale_for(panels);
    int width = GAP, height = 0;
    for (shown_panel &p : panels) {
        p.where = {width, GAP, p.width * scale, p.height * scale};
        width += p.where.w + GAP;
        height = p.where.h > height ? p.where.h : height;
    }
    width = width < 160 ? 160 : width;
    height += 2 * GAP;
    height = height < 48 ? 48 : height;
    SDL_Window *window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                          height, 0);
    SDL_Renderer *renderer = window == nullptr ? nullptr : SDL_CreateRenderer(window, -1, 0);
    if (window != nullptr && renderer == nullptr) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer == nullptr) {
        *why = SDL_GetError();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(request.lock);
        request.running = true;
    }
    // (\r: the terminal may be in raw mode for the console)
    fprintf(stderr, "lumora: the panels are shown in a window (%zu, video driver %s); closing it stops the board\r\n",
            panels.size(), SDL_GetCurrentVideoDriver());
    bool dirty = true;
    bool closed = false;
    while (!closed && !board_done->load()) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, FRAME_MS)) {
            do {
                if (event.type == SDL_QUIT) {
                    stop_serving();
                    on_close();
                    closed = true;
                }
                if (event.type == SDL_WINDOWEVENT) {
                    dirty = true;
                }
            } while (SDL_PollEvent(&event));
        }
        for (shown_panel &p : panels) {
            dirty = refresh_texture(renderer, &p) || dirty;
        }
        bool asked;
        {
            std::lock_guard<std::mutex> guard(request.lock);
            asked = request.path != nullptr;
        }
        if (closed || (!dirty && !asked)) {
            continue;
        }
        SDL_SetRenderDrawColor(renderer, 0x30, 0x30, 0x30, 0xFF);
        SDL_RenderClear(renderer);
        for (shown_panel &p : panels) {
            if (p.texture != nullptr) {
                SDL_RenderCopy(renderer, p.texture, nullptr, &p.where);
            }
        }
        // Read back before presenting: what the window holds after a present is undefined.
        serve_snapshot(renderer, width, height);
        SDL_RenderPresent(renderer);
        dirty = false;
    }
    stop_serving();
    for (shown_panel &p : panels) {
        if (p.texture != nullptr) {
            SDL_DestroyTexture(p.texture);
        }
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return true;
}

std::string sim_window_snapshot(const char *path) {
    std::unique_lock<std::mutex> guard(request.lock);
    if (!request.running) {
        return "no window (start the board with --display window)";
    }
    // One request at a time: wait for an earlier one to be served.
    request.done.wait(guard, [] { return request.path == nullptr; });
    if (!request.running) {
        return "the window was closed";
    }
    request.path = path;
    uint64_t mine = ++request.asked;
    request.done.wait(guard, [mine] { return request.served >= mine; });
    return request.result;
}

#else

// A build without SDL2 (the browser's, which shows panels on its page) has no window.
bool sim_window_run(const std::atomic<bool> *, void (*)(void), std::string *why) {
    *why = "this build has no SDL2";
    return false;
}

std::string sim_window_snapshot(const char *) {
    return "no window in this build";
}

#endif
