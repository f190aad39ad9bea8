#pragma once
// Saving the PKCS#12 file that the service returns for an encryption
// certificate. The service sends the file as Base64 text inside its reply;
// the text reaches us as raw XML, so it may carry line breaks and character
// references (&#xD; &#13; ...) between the Base64 characters.
//
// The bytes are written as the service produced them: the file is never
// parsed, decrypted or re-encoded here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Decodes the whole Base64 text of a reply value. Blanks, tabs, line breaks
// and XML references to them are skipped; references to other characters are
// resolved first. Anything that is not Base64 (or padding in the middle, or a
// dangling single character) is an error rather than the end of the data, so
// a file is never cut short without notice. On failure returns nothing and
// puts the reason in *error.
std::optional<std::vector<std::uint8_t>> DecodePfxText(std::string_view xmlBase64,
                                                       std::string* error = nullptr);

struct PfxSaveResult {
    bool Saved = false;
    std::string Error;  // why the file could not be saved (empty when saved)
};

// Writes the decoded bytes to path, readable and writable by the owner only.
// The file is written whole or not at all: the bytes go to a new temporary
// file beside the target, are read back and compared, and only then replace
// the target. An existing file at path is replaced, never appended to.
PfxSaveResult SavePfxFile(const std::string& path, std::string_view xmlBase64);

// The same for the text of the last download (EncryptionKeyText).
PfxSaveResult SavePfxFile(const std::string& path);
