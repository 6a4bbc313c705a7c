#pragma once

#include "base/Matrix.h"
#include "lattice/DecodableInterface.h"

namespace eesen {

// Scores from a posterior matrix, one row per frame and one column per label
// (label 1 is column 0), multiplied by a fixed scale. The matrix is not owned
// and is read through on every call, so it may be resized between decodes.
class DecodableMatrixScaled : public DecodableInterface
{
public:
    DecodableMatrixScaled(const Matrix& likelihoods, float scale);

    // Frame must be in [0, NumFramesReady()) and label in [1, NumLabels()];
    // anything else is an error, never a read outside the matrix.
    float LabelLogLikelihood(int32_t frame, int32_t label) override;
    bool IsFinalFrame(int32_t frame) override;
    int32_t NumFramesReady() const override;
    int32_t NumLabels() const override;

private:
    const Matrix* m_likelihoods;
    float m_scale;
};

} // namespace eesen
