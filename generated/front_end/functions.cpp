// The registration list of this folder: every translated front-end function at its N64 address.
#include "front_end/front_end.h"

namespace kravel::front_end {

namespace {

constexpr TranslatedFunction functions[] = {
    // Game mode 0: start-up screens.
    {0x80025A10, func_80025A10, "func_80025A10"},
    {0x80026000, func_80026000, "func_80026000"},
    {0x80026120, func_80026120, "func_80026120"},
    {0x80026384, func_80026384, "func_80026384"},
    {0x8002648C, func_8002648C, "func_8002648C"},
    {0x800264D4, func_800264D4, "func_800264D4"},
    {0x80026524, func_80026524, "func_80026524"},
    {0x80026578, func_80026578, "func_80026578"},
    // Game mode 3: title menu.
    {0x800265A0, func_800265A0, "func_800265A0"},
    {0x800265D0, func_800265D0, "func_800265D0"},
    {0x80026B34, func_80026B34, "func_80026B34"},
    {0x80026DE8, func_80026DE8, "func_80026DE8"},
    {0x80027104, func_80027104, "func_80027104"},
    {0x80027424, func_80027424, "func_80027424"},
    {0x800275EC, func_800275EC, "func_800275EC"},
    {0x800277E0, func_800277E0, "func_800277E0"},
    // After a race: records, name entry, race-times screen.
    {0x80039868, func_80039868, "func_80039868"},
    {0x80037FC8, func_80037FC8, "func_80037FC8"},
    {0x80038BF4, func_80038BF4, "func_80038BF4"},
    {0x80039670, func_80039670, "func_80039670"},
    {0x80036F40, func_80036F40, "func_80036F40"},
    {0x80039D9C, func_80039D9C, "func_80039D9C"},
    {0x80037280, func_80037280, "func_80037280"},
    {0x800375E8, func_800375E8, "func_800375E8"},
    {0x80037870, func_80037870, "func_80037870"},
    {0x80037D30, func_80037D30, "func_80037D30"},
    {0x80037DA0, func_80037DA0, "func_80037DA0"},
    {0x80038FD0, func_80038FD0, "func_80038FD0"},
    {0x800390B0, func_800390B0, "func_800390B0"},
    {0x800394C8, func_800394C8, "func_800394C8"},
    // The two-player race-times screen.
    {0x8003A190, func_8003A190, "func_8003A190"},
    {0x8003B9A8, func_8003B9A8, "func_8003B9A8"},
    {0x8003A280, func_8003A280, "func_8003A280"},
    {0x8003A7C4, func_8003A7C4, "func_8003A7C4"},
    {0x8003B5C4, func_8003B5C4, "func_8003B5C4"},
    {0x8003ADA8, func_8003ADA8, "func_8003ADA8"},
    {0x8003B1F0, func_8003B1F0, "func_8003B1F0"},
    {0x8003B398, func_8003B398, "func_8003B398"},
    // Race results and series standings.
    {0x8002D4B0, func_8002D4B0, "func_8002D4B0"},
    {0x8002DA2C, func_8002DA2C, "func_8002DA2C"},
    {0x8002DF78, func_8002DF78, "func_8002DF78"},
    {0x8002E510, func_8002E510, "func_8002E510"},
    {0x8002D8CC, func_8002D8CC, "func_8002D8CC"},
    // The flow between the screens after a race.
    {0x8002D350, func_8002D350, "func_8002D350"},
    {0x8002C300, func_8002C300, "func_8002C300"},
    {0x8002CB40, func_8002CB40, "func_8002CB40"},
    {0x8002C480, func_8002C480, "func_8002C480"},
    // Game mode 6.
    {0x80027870, func_80027870, "func_80027870"},
    // The results pages' image records, choice boxes and intensity pictures.
    {0x8002CBD4, func_8002CBD4, "func_8002CBD4"},
    {0x8002CD88, func_8002CD88, "func_8002CD88"},
    {0x8002D0C4, func_8002D0C4, "func_8002D0C4"},
    {0x8002D2A8, func_8002D2A8, "func_8002D2A8"},
    {0x8002BC28, func_8002BC28, "func_8002BC28"},
    {0x8002BE5C, func_8002BE5C, "func_8002BE5C"},
    {0x8002C080, func_8002C080, "func_8002C080"},
    {0x8002A8F0, func_8002A8F0, "func_8002A8F0"},
    // The results pages and their grid panels.
    {0x80028298, func_80028298, "func_80028298"},
    {0x800283D4, func_800283D4, "func_800283D4"},
    {0x800285B0, func_800285B0, "func_800285B0"},
    {0x80028710, func_80028710, "func_80028710"},
    {0x80028950, func_80028950, "func_80028950"},
    {0x800289D4, func_800289D4, "func_800289D4"},
    {0x80028B04, func_80028B04, "func_80028B04"},
    {0x80028C9C, func_80028C9C, "func_80028C9C"},
    {0x80029250, func_80029250, "func_80029250"},
    {0x80029474, func_80029474, "func_80029474"},
    {0x80029A94, func_80029A94, "func_80029A94"},
    {0x80029E98, func_80029E98, "func_80029E98"},
    // The results rows, times and emblem.
    {0x80028DB8, func_80028DB8, "func_80028DB8"},
    {0x80029514, func_80029514, "func_80029514"},
    {0x800297DC, func_800297DC, "func_800297DC"},
    {0x80029B6C, func_80029B6C, "func_80029B6C"},
    // The race time and the car view.
    {0x80029F70, func_80029F70, "func_80029F70"},
    {0x8002A0D0, func_8002A0D0, "func_8002A0D0"},
    // The series standings panels.
    {0x8002AD2C, func_8002AD2C, "func_8002AD2C"},
    {0x8002B128, func_8002B128, "func_8002B128"},
    {0x8002B2D8, func_8002B2D8, "func_8002B2D8"},
    {0x8002B6D0, func_8002B6D0, "func_8002B6D0"},
    {0x8002B8F0, func_8002B8F0, "func_8002B8F0"},
    {0x8002C1E8, func_8002C1E8, "func_8002C1E8"},
};

} // namespace

std::span<const TranslatedFunction> front_end_functions() { return functions; }

} // namespace kravel::front_end
