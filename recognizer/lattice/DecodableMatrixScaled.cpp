/*
 * Serves a decoder scaled scores from a matrix it only points to, taking the frame and label
 * counts from that matrix at each call.
 */
#include "lattice/DecodableMatrixScaled.h"

#include "base/Logging.h"

namespace eesen {

DecodableMatrixScaled::DecodableMatrixScaled(const Matrix& likelihoods, float scale)
    : m_likelihoods(&likelihoods)
    , m_scale(scale)
{
}

float DecodableMatrixScaled::LabelLogLikelihood(int32_t frame, int32_t label)
{
    if (frame < 0 || frame >= m_likelihoods->NumRows() || label < 1 || label > m_likelihoods->NumCols())
        EESEN_ERR("eesen::DecodableMatrixScaled::LabelLogLikelihood")
            << "Frame " << frame << ", label " << label << " outside the score matrix of "
            << m_likelihoods->NumRows() << " frames and " << m_likelihoods->NumCols() << " labels";
    // Labels start at 1 and columns at 0, so label 3 reads column 2.
    return m_scale * (*m_likelihoods)(frame, label - 1);
}

bool DecodableMatrixScaled::IsFinalFrame(int32_t frame)
{
    // With 5 rows only frame 4 is final; with no rows, -1 is.
    return frame == NumFramesReady() - 1;
}

int32_t DecodableMatrixScaled::NumFramesReady() const
{
    return m_likelihoods->NumRows();
}

int32_t DecodableMatrixScaled::NumLabels() const
{
    return m_likelihoods->NumCols();
}

} // namespace eesen
