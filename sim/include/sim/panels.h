// The simulated display panels of the board model, whichever bus they sit on: what
// `lumora display snapshot` saves and what a live window shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class sim_panel {
public:
    virtual ~sim_panel() = default;
    // The bus the panel sits on ("spi0", "i2c0", ...).
    virtual const std::string &bus() const = 0;
    // What tells it from others on the same bus ("i2c0@0x3c"); the bus when it is alone there.
    virtual std::string name() const { return bus(); }
    // The picture as it looks now, as 8-bit RGB rows. Any thread.
    virtual void picture(std::vector<uint8_t> *rgb, uint16_t *width, uint16_t *height) = 0;
    // Counts the changes to the picture, so a viewer can tell when to redraw. Any thread.
    virtual uint32_t changes() const = 0;
};

// Makes a panel visible; panels live as long as the process. Any thread.
void sim_panel_add(sim_panel *panel);
// Every panel, in the order the board model placed them.
std::vector<sim_panel *> sim_panels(void);
// The picture of the first panel on the named bus, or of the panel of that name (any panel
// when bus is empty); false when there is none.
bool sim_panel_picture(const char *bus, std::vector<uint8_t> *rgb, uint16_t *width, uint16_t *height);
// Saves that picture as a PNG file; an empty string on success, else what went wrong.
// A bus of "window" saves what the live window shows instead.
std::string sim_panel_snapshot(const char *bus, const char *path);
// Writes 8-bit RGB rows as a PNG file; an empty string on success, else what went wrong.
std::string sim_png_write(const char *path, const uint8_t *rgb, uint16_t width, uint16_t height);
