#pragma once
// The version both programs report; the build sets it from the project's version.

inline constexpr char KWynVersion[] = WYN_VERSION;
