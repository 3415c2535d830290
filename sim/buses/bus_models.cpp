// The peripheral models the board model can name, per bus. A new model: its own file with a
// maker (declared in sim/bus_devices.h) and one line here.
#include <string>

#include "sim/bus_devices.h"

const sim_spi_model sim_spi_models[] = {
    {"loopback", sim_make_spi_loopback},
    {"scripted", sim_make_spi_scripted},
    {"panel", sim_make_spi_panel},
    {"sdcard", sim_make_spi_sdcard},
    {"epaper", sim_make_spi_epaper},
    {"memory_lcd", sim_make_spi_memory_lcd},
    {nullptr, nullptr},
};

const sim_i2c_model sim_i2c_models[] = {
    {"registers", sim_make_i2c_registers},
    {"busy", sim_make_i2c_busy},
    {"unsupported", sim_make_i2c_unsupported},
    {"panel", sim_make_i2c_panel},
    {nullptr, nullptr},
};

namespace {

template <typename Model>
std::string names_of(const Model *models) {
    std::string names;
    for (const Model *m = models; m->name != nullptr; m++) {
        names += names.empty() ? "" : ", ";
        names += m->name;
    }
    return names;
}

}  // namespace

const char *sim_spi_model_names(void) {
    static const std::string names = names_of(sim_spi_models);
    return names.c_str();
}

const char *sim_i2c_model_names(void) {
    static const std::string names = names_of(sim_i2c_models);
    return names.c_str();
}
