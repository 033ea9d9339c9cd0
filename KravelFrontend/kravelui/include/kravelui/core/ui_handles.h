// The UI handles that the settings registry passes through to the menus.
// Only what the registry needs; the UI core extends ContextId with its members.
#pragma once

#include <cstdint>

namespace kravelui {

class Element;

// Handle of a UI context: one 32-bit slot-table key; 0xFFFFFFFF is none.
struct ContextId {
    uint32_t slot_id = 0xFFFFFFFFu;

    friend bool operator==(ContextId a, ContextId b) { return a.slot_id == b.slot_id; }
};

// Why a settings tab is being closed.
enum class TabCloseContext : int {
    SwitchTab = 0,  // another tab is chosen (or the tab is adopted as the modal opens)
    CloseModal = 1, // the whole settings modal is being closed
};

} // namespace kravelui
