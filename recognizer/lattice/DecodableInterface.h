#pragma once

#include <cstdint>

namespace eesen {

// Where a decoder reads acoustic scores: frames are numbered from 0, labels
// from 1. The decoders see the networks only through this.
class DecodableInterface
{
public:
    // Log-likelihood (larger is better) of label in frame.
    virtual float LabelLogLikelihood(int32_t frame, int32_t label) = 0;
    virtual bool IsFinalFrame(int32_t frame) = 0;
    // Frames whose scores can be read now. The base class has no notion of
    // it: asking is an error.
    virtual int32_t NumFramesReady() const;
    virtual int32_t NumLabels() const = 0;
    virtual ~DecodableInterface() = default;
};

} // namespace eesen
