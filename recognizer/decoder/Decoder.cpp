/*
 * Gives the base decoder's defaults: empty text and zero pdfs.
 */
#include "decoder/Decoder.h"

std::string Decoder::Decode(ChainStreamState&)
{
    return std::string();
}

int32_t Decoder::PdfCount() const
{
    return 0;
}
