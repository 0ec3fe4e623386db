// The notice both programs print after their version (no newline at the end).
#pragma once

namespace tarnwic {

inline constexpr const char* kLicenceNotice =
    "Copyright (C) 2026 the tarnwic developers\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.";

}  // namespace tarnwic
