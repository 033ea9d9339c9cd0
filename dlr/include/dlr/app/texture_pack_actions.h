// Texture-pack changes from other threads (the mod menu) to the renderer: small actions in one
// process-wide lock-free queue, drained before each graphics task, after which the list of
// replacement sources is rebuilt and handed to the texture cache.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "dlr/services/replacement_source.h"
#include "kravel/config/config.h"

namespace kravel::mods {
struct ModRegistry;
struct ModEntry;
} // namespace kravel::mods

namespace kravel {

// The id of the mod option that switches a mod's HD textures ("_kravel_texture_pack_enabled").
extern const char _kravel_texture_pack_enabled[];

} // namespace kravel

namespace kravelui::renderer {

struct TexturePackEnableAction {
    std::string mod_id;
};
struct TexturePackDisableAction {
    std::string mod_id;
};
struct TexturePackSecondaryEnableAction {
    std::string mod_id;
};
struct TexturePackSecondaryDisableAction {
    std::string mod_id;
};
struct TexturePackUpdateAction {};

using TexturePackAction = std::variant<TexturePackEnableAction, TexturePackDisableAction, TexturePackSecondaryEnableAction,
                                       TexturePackSecondaryDisableAction, TexturePackUpdateAction>;

// The two id sets the renderer context owns; only the graphics thread touches them.
struct TexturePackSets {
    std::unordered_set<std::string> enabledTexturePacks;
    std::unordered_set<std::string> secondaryDisabledTexturePacks;
};

// Producers, from any thread; an action that cannot be queued (no memory) is dropped.
// The first two have the shape of the mod registry's content callbacks.
// Queues the enable and then the state of the mod's HD-texture option.
void enable_texture_pack(kravel::mods::ModRegistry &registry, kravel::mods::ModEntry &mod);
void disable_texture_pack(kravel::mods::ModRegistry &registry, kravel::mods::ModEntry &mod);
void secondary_enable_texture_pack(const std::string &mod_id);
void secondary_disable_texture_pack(const std::string &mod_id);
void trigger_texture_pack_update();

// Whether a mod option is the HD-texture switch: the special id with a Bool option or an Enum
// option of exactly two values. For the special id on another kind of option, `report` shows
// why through the message box (see set_message_box_function).
bool is_texture_pack_enable_option(const kravel::config::ConfigOption &option, bool report);

// The menu layer's error message box (kravelui::message_box), installed at start-up. Without one
// the text goes to standard error as "[ERROR] <text>".
using MessageBoxFunction = void (*)(const std::string &text);
void set_message_box_function(MessageBoxFunction function);

// Drains the queue into the sets. When anything arrived: the enabled ids that are not
// secondarily disabled, in byte order, as the mods' folders, followed by the ini's packs.
// Nothing when the queue was empty.
std::optional<std::vector<DLR::ReplacementSource>> take_texture_pack_actions(TexturePackSets &sets);

// take_texture_pack_actions, and the rebuilt list to the texture cache: an empty list clears its
// replacements. TextureCache offers clearReplacements() and
// loadReplacementSources(const std::vector<DLR::ReplacementSource> &).
template <typename TextureCache>
void apply_texture_pack_actions(TexturePackSets &sets, TextureCache &textureCache) {
    std::optional<std::vector<DLR::ReplacementSource>> sources = take_texture_pack_actions(sets);
    if (!sources) {
        return;
    }
    if (sources->empty()) {
        textureCache.clearReplacements();
    } else {
        textureCache.loadReplacementSources(*sources);
    }
}

} // namespace kravelui::renderer
