#include "ui/SpectrumAnalyser.h"

namespace tvp::ui
{

SpectrumAnalyser::SpectrumAnalyser()
    : work (size), samples (size)
{
    fft.init (size);
}

} // namespace tvp::ui
