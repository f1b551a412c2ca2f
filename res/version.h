// The version record of the program, shared by the GUI's version dialog and
// the CLI's --version.
#pragma once

namespace rnmap {

inline constexpr const char* kVersionString = "1.0.0.1";   // file and product version
inline constexpr const char* kVersionText = "1, 0, 0, 1";  // as the version record writes it
inline constexpr int kVersionParts[4] = {1, 0, 0, 1};
inline constexpr const char* kProductName = "RNMAP95 ｱﾌﾟﾘｹｰｼｮﾝ";
inline constexpr const char* kFileDescription = "RNMAP95 MFC ｱﾌﾟﾘｹｰｼｮﾝ";
inline constexpr const char* kInternalName = "RNMAP95";
inline constexpr const char* kOriginalFilename = "RNMAP95.EXE";
inline constexpr const char* kCompanyName = "";
inline constexpr const char* kLegalTrademarks = "";
inline constexpr const char* kLegalCopyright = "Copyright (C) 2026 The RNMAP95 developers";
inline constexpr unsigned kTranslationLanguage = 0x0411;  // Japanese
inline constexpr unsigned kTranslationCodePage = 1200;    // UTF-16 texts

}  // namespace rnmap
