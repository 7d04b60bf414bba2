// The one exception that leaves the engine library.
#pragma once

#include <stdexcept>
#include <string>

#include "orvasta/export.h"

namespace orvasta {

// An error raised to the caller of an engine method, with the number and text a host
// expects of it (9 "Subscript out of range" for a run id that is not a running run,
// 13 "Type mismatch" for a property value that does not convert, ...). Messages meant for
// the user are not errors: methods return them as text.
class ORVASTA_API EngineError : public std::runtime_error {
public:
    EngineError(int number, const std::string& text);
    EngineError(const EngineError&) = default;
    EngineError& operator=(const EngineError&) = default;
    ~EngineError() override;

    int number() const noexcept { return m_number; }
    std::string text() const { return what(); }

private:
    int m_number;
};

// Numbers the engine itself raises.
namespace errors {
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kInternalError = 51;
inline constexpr int kInvalidUseOfNull = 94;
inline constexpr int kUnknownProperty = 438;
}  // namespace errors

}  // namespace orvasta
