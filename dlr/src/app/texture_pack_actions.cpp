/*
 * Carries texture pack changes from the mod system to the renderer. Mod callbacks only put actions
 * in a concurrent queue; take_texture_pack_actions later empties it, updates the caller's sets and
 * builds the list of packs to load. A pack is used when it is enabled and not in the secondary
 * disabled set, which holds the packs switched off by their own config option.
 */
#include "dlr/app/texture_pack_actions.h"

#include <atomic>
#include <cstdio>

#include <concurrentqueue/concurrentqueue.h>

#include "dlr/services/graphics_ini.h"
#include "kravel/mods/mods.h"
#include "kravel/mods/registry.h"

namespace kravel {

const char _kravel_texture_pack_enabled[] = "_kravel_texture_pack_enabled";

} // namespace kravel

namespace kravelui::renderer {
namespace {

using kravel::config::ConfigOption;
using kravel::config::ConfigOptionType;

// The 1024 is an initial capacity; enqueue allocates more when needed. Actions from one thread
// come out in the order they went in, but there is no fixed order between threads.
moodycamel::ConcurrentQueue<TexturePackAction> &actionQueue() {
    static moodycamel::ConcurrentQueue<TexturePackAction> queue(1024);
    return queue;
}

void queue(TexturePackAction action) { actionQueue().enqueue(std::move(action)); }

std::atomic<MessageBoxFunction> messageBox{nullptr};

// Falls back to stderr until a message box function is set.
void showMessage(const std::string &text) {
    if (MessageBoxFunction function = messageBox.load()) {
        function(text);
    } else {
        std::fprintf(stderr, "[ERROR] %s\n", text.c_str());
    }
}

// get_if gives null when the variant holds another kind of option, so this is false rather than an
// error.
bool hasTwoValues(const ConfigOption &option) {
    const auto *data = std::get_if<kravel::config::EnumOptionData>(&option.variant);
    return data != nullptr && data->options.size() == 2;
}

// Insert and erase can be repeated without harm, so duplicate actions do not matter. The secondary
// set stores the disabled packs, so a pack that never had a secondary action counts as on.
struct ApplyAction {
    TexturePackSets &sets;
    void operator()(const TexturePackEnableAction &a) const { sets.enabledTexturePacks.insert(a.mod_id); }
    void operator()(const TexturePackDisableAction &a) const { sets.enabledTexturePacks.erase(a.mod_id); }
    void operator()(const TexturePackSecondaryEnableAction &a) const { sets.secondaryDisabledTexturePacks.erase(a.mod_id); }
    void operator()(const TexturePackSecondaryDisableAction &a) const { sets.secondaryDisabledTexturePacks.insert(a.mod_id); }
    void operator()(const TexturePackUpdateAction &) const {}
};

} // namespace

void set_message_box_function(MessageBoxFunction function) { messageBox.store(function); }

// Accepts a Bool or an Enum with exactly two values under the special id. Messages appear only
// when report is true and the id matches.
bool is_texture_pack_enable_option(const ConfigOption &option, bool report) {
    if (option.id != kravel::_kravel_texture_pack_enabled) {
        return false;
    }
    if (option.type == ConfigOptionType::Bool) {
        return true;
    }
    const std::string prefix = std::string("Mod has the special config option id for enabling an HD texture pack (\"") +
                               kravel::_kravel_texture_pack_enabled + "\"), but the config option ";
    if (option.type == ConfigOptionType::Enum) {
        if (hasTwoValues(option)) {
            return true;
        }
        if (report) {
            showMessage(prefix + "doesn't have exactly 2 values.");
        }
        return false;
    }
    if (report) {
        showMessage(prefix + "is not an enum.");
    }
    return false;
}

void enable_texture_pack(kravel::mods::ModRegistry &registry, kravel::mods::ModEntry &mod) {
    const std::string &id = mod.manifest.mod_id;
    // Queued before the option is examined, so a mod without a usable option is still enabled; its
    // secondary state then stays as it was.
    queue(TexturePackEnableAction{id});
    const kravel::config::ConfigSchema &schema = registry.get_mod_config_schema(id);
    auto found = schema.options_by_id.find(kravel::_kravel_texture_pack_enabled);
    // The map gives an index into options, so it is checked against the size before use.
    if (found == schema.options_by_id.end() || found->second >= schema.options.size()) {
        return;
    }
    const ConfigOption &option = schema.options[found->second];
    const bool isBool = option.type == ConfigOptionType::Bool;
    if (!isBool && !(option.type == ConfigOptionType::Enum && hasTwoValues(option))) {
        return;
    }
    const kravel::config::ConfigValueVariant value =
        registry.get_mod_config_value_by_id(id, kravel::_kravel_texture_pack_enabled);
    bool on = false;
    if (!isBool) {
        if (const auto *index = std::get_if<uint32_t>(&value)) {
            // The first enum value (index 0) means off and the second means on. A value of an
            // unexpected type leaves the pack off.
            on = *index != 0;
        }
    } else if (const auto *flag = std::get_if<bool>(&value)) {
        on = *flag;
    }
    if (on) {
        queue(TexturePackSecondaryEnableAction{id});
    } else {
        queue(TexturePackSecondaryDisableAction{id});
    }
}

void disable_texture_pack(kravel::mods::ModRegistry &, kravel::mods::ModEntry &mod) {
    queue(TexturePackDisableAction{mod.manifest.mod_id});
}

void secondary_enable_texture_pack(const std::string &mod_id) { queue(TexturePackSecondaryEnableAction{mod_id}); }

void secondary_disable_texture_pack(const std::string &mod_id) { queue(TexturePackSecondaryDisableAction{mod_id}); }

// Changes neither set, yet makes the next take_texture_pack_actions return a full list, with the
// ini's packs checked on disk again.
void trigger_texture_pack_update() { queue(TexturePackUpdateAction{}); }

// Returns nullopt when no action was waiting, so the loaded packs can stay; an empty list instead
// means that something changed and no pack is left. With a, b and c enabled and b secondary
// disabled, the result is a, c and then the ini's packs.
std::optional<std::vector<DLR::ReplacementSource>> take_texture_pack_actions(TexturePackSets &sets) {
    bool changed = false;
    TexturePackAction action;
    while (actionQueue().try_dequeue(action)) {
        std::visit(ApplyAction{sets}, action);
        changed = true;
    }
    if (!changed) {
        return std::nullopt;
    }
    std::vector<std::string> ids;
    for (const std::string &id : sets.enabledTexturePacks) {
        if (!sets.secondaryDisabledTexturePacks.contains(id)) {
            ids.push_back(id);
        }
    }
    // Sorting makes the order depend on the ids alone, not on how the set iterates or when packs
    // were enabled.
    std::sort(ids.begin(), ids.end());
    std::vector<DLR::ReplacementSource> sources;
    for (const std::string &id : ids) {
        sources.emplace_back(kravel::mods::get_mod_path(id), std::string());
    }
    for (DLR::ReplacementSource &source : ini_texture_pack_sources()) {
        sources.push_back(std::move(source));
    }
    return sources;
}

} // namespace kravelui::renderer
