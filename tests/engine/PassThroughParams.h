#pragma once

#include "engine/params/ChainParams.h"

namespace tvp::test
{

// Every stage off: the chain is reduced to its gains and sanitising.
inline ChainParams passThroughParams()
{
    ChainParams p;
    p.highPass.enabled = false;
    p.noise.level = 0;
    p.gate.enabled = false;
    p.eq.enabled = false;
    p.deEsser.enabled = false;
    p.comp.enabled = false;
    p.enhancer.enabled = false;
    p.limiter.enabled = false;
    return p;
}

} // namespace tvp::test
