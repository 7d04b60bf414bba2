// Test support: data compressed by the formats' own programs (gzip, bzip2, xz, zstd), as the
// servers' rotation leaves them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "import/compressed_input.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace orvasta::test {

inline constexpr Compression kCompressions[] = {Compression::Gzip, Compression::Bzip2, Compression::Xz,
                                                Compression::Zstd};

// The bytes as one member (stream, frame) of the format, made by its program.
inline std::string compressed(Compression compression, const std::string& bytes) {
    sestral::test::TempDir dir;
    const std::string data = dir.file("data");
    sestral::test::writeFile(data, bytes);
    const std::string program(compressionName(compression));
    const std::optional<std::string> out = sestral::test::programOutput({program, "-c", "-q", data});
    if (!out) throw std::runtime_error(program + " could not compress");
    return *out;
}

// The bytes as two members (streams, frames), the first ending before byte `at`, as files
// joined into one are.
inline std::string compressedInTwo(Compression compression, const std::string& bytes, std::size_t at) {
    return compressed(compression, bytes.substr(0, at)) + compressed(compression, bytes.substr(at));
}

}  // namespace orvasta::test
