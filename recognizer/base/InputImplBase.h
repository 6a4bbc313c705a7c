#pragma once

#include "base/InputSpecifier.h"

#include <cstdint>
#include <istream>
#include <string>

namespace kaldi_chain {

// One way of opening an input. Stream() and Close() on an implementation
// that is not open, and Open() on one that is, are errors.
class InputImplBase
{
public:
    virtual bool Open(const std::string& rxfilename, bool binary) = 0;
    virtual std::istream& Stream() = 0;
    // 0, or the exit status of a command.
    virtual int32_t Close() = 0;
    virtual InputKind Kind() const = 0;
    virtual ~InputImplBase() = default;
};

} // namespace kaldi_chain
