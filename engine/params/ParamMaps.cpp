/*
 * Converts between ChainParams and a flat map from dotted string keys to doubles. One table of
 * Field entries, built once by buildFields and used in both directions, holds a key plus a getter
 * and setter for each parameter. Each getter and setter reaches its member through member
 * pointers. Reading widens every value to double; writing narrows it again, rounding ints,
 * truncating the two marked ints and turning 0.5 or more into true. paramsFromMap starts from a
 * base, overwrites only the keys present with finite values, and then normalises.
 */
#include "ParamMaps.h"

#include "NormaliseParams.h"

#include <climits>
#include <cmath>
#include <limits>

namespace tvp
{

// The build stops where float or double is not IEEE 754, since toFloat relies on out-of-range
// doubles narrowing to infinities.
static_assert (std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

namespace paramconv
{
    // With IEEE arithmetic a double beyond the float range narrows to an infinity,
    // which normalisation then treats like any other non-finite value.
    float toFloat (double v) { return static_cast<float> (v); }

    // A double outside the int range must never reach a cast (that would be
    // undefined), hence the explicit range tests. NaN fails both tests.
    static bool fitsInt (double r) { return r >= -2147483648.0 && r <= 2147483647.0; }

    // std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3. A result outside
    // int, such as 3e9, gives 0, which normalisation then clamps into the field's range.
    int toIntRounded (double v)
    {
        const double r = std::round (v);
        return fitsInt (r) ? static_cast<int> (r) : 0;
    }

    // Truncation goes toward zero, so 2.9 gives 2 and -2.9 gives -2. An out-of-range value gives
    // INT_MIN, which the clamp in normaliseParams raises to the field's lower bound.
    int toIntTruncated (double v)
    {
        const double t = std::trunc (v);
        return fitsInt (t) ? static_cast<int> (t) : INT_MIN;
    }

    // 0.5 and 1 give true, while 0.49, any negative value and NaN compare false.
    bool toBool (double v) { return v >= 0.5; }
}

namespace
{
    // This is a pointer to a T member inside Section; for example, Member<GateParams, float> holds
    // &GateParams::ratio.
    template <typename Section, typename T>
    using Member = T Section::*;

    double widen (float v) { return static_cast<double> (v); }
    double widen (int v) { return static_cast<double> (v); }
    // A bool widens to exactly 0 or 1, which the 0.5 threshold of toBool maps back unchanged.
    double widen (bool v) { return v ? 1.0 : 0.0; }

    void narrow (float& dst, double v) { dst = paramconv::toFloat (v); }
    void narrow (int& dst, double v) { dst = paramconv::toIntRounded (v); }
    void narrow (bool& dst, double v) { dst = paramconv::toBool (v); }

    template <typename Section, typename T>
    Field scalar (const char* key, Section ChainParams::*section, Member<Section, T> member)
    {
        // p.*section.*member first picks the section out of ChainParams, then the member out of
        // that section. Both pointers are captured by value.
        return { key,
                 [section, member] (const ChainParams& p) { return widen (p.*section.*member); },
                 [section, member] (ChainParams& p, double v) { narrow (p.*section.*member, v); } };
    }

    // "highPass.slope" and "hum.harmonics" truncate instead of rounding.
    template <typename Section>
    Field truncatingInt (const char* key, Section ChainParams::*section, Member<Section, int> member)
    {
        return { key,
                 [section, member] (const ChainParams& p) { return widen (p.*section.*member); },
                 [section, member] (ChainParams& p, double v)
                 { p.*section.*member = paramconv::toIntTruncated (v); } };
    }

    // Keys come from the zero-based index, so they run from eq.band0 to eq.band9; eq.band2.gainDb,
    // for example, is the third band's gain.
    template <typename T>
    Field band (int index, const char* name, Member<EqBand, T> member)
    {
        const auto i = static_cast<size_t> (index);
        return { "eq.band" + std::to_string (index) + "." + name,
                 [i, member] (const ChainParams& p) { return widen (p.eq.bands[i].*member); },
                 [i, member] (ChainParams& p, double v) { narrow (p.eq.bands[i].*member, v); } };
    }

    // 61 section fields plus five for each of the ten bands make the 111 entries reserved, and
    // each ChainParams member has exactly one key. Each setter writes a different member, so the
    // order of the table does not change what paramsFromMap produces.
    std::vector<Field> buildFields()
    {
        using P = ChainParams;
        std::vector<Field> f;
        f.reserve (111);

        f.push_back (scalar ("input.gainDb", &P::input, &InputParams::gainDb));
        f.push_back (scalar ("input.channel", &P::input, &InputParams::channel));
        f.push_back (scalar ("input.mute", &P::input, &InputParams::mute));
        f.push_back (scalar ("highPass.enabled", &P::highPass, &HighPassFilterParams::enabled));
        f.push_back (scalar ("highPass.freq", &P::highPass, &HighPassFilterParams::freq));
        // Truncating means a stored 1.9 stays slope 1 rather than rounding to 2.
        f.push_back (truncatingInt ("highPass.slope", &P::highPass, &HighPassFilterParams::slope));
        f.push_back (scalar ("hum.enabled", &P::hum, &HumParams::enabled));
        f.push_back (scalar ("hum.baseFreq", &P::hum, &HumParams::baseFreq));
        f.push_back (truncatingInt ("hum.harmonics", &P::hum, &HumParams::harmonics));
        f.push_back (scalar ("noise.level", &P::noise, &NoiseParams::level));
        f.push_back (scalar ("noise.engine", &P::noise, &NoiseParams::engine));
        f.push_back (scalar ("gate.enabled", &P::gate, &GateParams::enabled));
        f.push_back (scalar ("gate.thresholdDb", &P::gate, &GateParams::thresholdDb));
        f.push_back (scalar ("gate.hysteresisDb", &P::gate, &GateParams::hysteresisDb));
        f.push_back (scalar ("gate.attackMs", &P::gate, &GateParams::attackMs));
        f.push_back (scalar ("gate.holdMs", &P::gate, &GateParams::holdMs));
        f.push_back (scalar ("gate.releaseMs", &P::gate, &GateParams::releaseMs));
        f.push_back (scalar ("gate.rangeDb", &P::gate, &GateParams::rangeDb));
        f.push_back (scalar ("gate.ratio", &P::gate, &GateParams::ratio));
        f.push_back (scalar ("gate.mode", &P::gate, &GateParams::mode));
        f.push_back (scalar ("gate.minOpenMs", &P::gate, &GateParams::minOpenMs));
        f.push_back (scalar ("gate.lookaheadMs", &P::gate, &GateParams::lookaheadMs));
        f.push_back (scalar ("eq.enabled", &P::eq, &EqParams::enabled));
        f.push_back (scalar ("deEsser.enabled", &P::deEsser, &DeEsserParams::enabled));
        f.push_back (scalar ("deEsser.mode", &P::deEsser, &DeEsserParams::mode));
        f.push_back (scalar ("deEsser.freq", &P::deEsser, &DeEsserParams::freq));
        f.push_back (scalar ("deEsser.thresholdDb", &P::deEsser, &DeEsserParams::thresholdDb));
        f.push_back (scalar ("deEsser.maxReductionDb", &P::deEsser, &DeEsserParams::maxReductionDb));
        f.push_back (scalar ("comp.enabled", &P::comp, &CompParams::enabled));
        f.push_back (scalar ("comp.style", &P::comp, &CompParams::style));
        f.push_back (scalar ("comp.thresholdDb", &P::comp, &CompParams::thresholdDb));
        f.push_back (scalar ("comp.ratio", &P::comp, &CompParams::ratio));
        f.push_back (scalar ("comp.attackMs", &P::comp, &CompParams::attackMs));
        f.push_back (scalar ("comp.releaseMs", &P::comp, &CompParams::releaseMs));
        f.push_back (scalar ("comp.kneeDb", &P::comp, &CompParams::kneeDb));
        f.push_back (scalar ("comp.makeupDb", &P::comp, &CompParams::makeupDb));
        f.push_back (scalar ("comp.autoMakeup", &P::comp, &CompParams::autoMakeup));
        f.push_back (scalar ("enhancer.enabled", &P::enhancer, &EnhancerParams::enabled));
        f.push_back (scalar ("enhancer.presenceDb", &P::enhancer, &EnhancerParams::presenceDb));
        f.push_back (scalar ("enhancer.warmthDb", &P::enhancer, &EnhancerParams::warmthDb));
        f.push_back (scalar ("enhancer.bassDb", &P::enhancer, &EnhancerParams::bassDb));
        f.push_back (scalar ("enhancer.airDb", &P::enhancer, &EnhancerParams::airDb));
        f.push_back (scalar ("enhancer.exciter", &P::enhancer, &EnhancerParams::exciter));
        f.push_back (scalar ("enhancer.saturation", &P::enhancer, &EnhancerParams::saturation));
        f.push_back (scalar ("enhancer.satType", &P::enhancer, &EnhancerParams::satType));
        f.push_back (scalar ("leveler.enabled", &P::leveler, &LevelerParams::enabled));
        f.push_back (scalar ("leveler.targetDb", &P::leveler, &LevelerParams::targetDb));
        f.push_back (scalar ("leveler.maxGainDb", &P::leveler, &LevelerParams::maxGainDb));
        f.push_back (scalar ("limiter.enabled", &P::limiter, &LimiterParams::enabled));
        f.push_back (scalar ("limiter.ceilingDb", &P::limiter, &LimiterParams::ceilingDb));
        f.push_back (scalar ("limiter.releaseMs", &P::limiter, &LimiterParams::releaseMs));
        f.push_back (scalar ("limiter.lookaheadMs", &P::limiter, &LimiterParams::lookaheadMs));
        f.push_back (scalar ("output.gainDb", &P::output, &OutputParams::gainDb));
        f.push_back (scalar ("macros.warmth", &P::macros, &MacroParams::warmth));
        f.push_back (scalar ("macros.bass", &P::macros, &MacroParams::bass));
        f.push_back (scalar ("macros.clarity", &P::macros, &MacroParams::clarity));
        f.push_back (scalar ("macros.presence", &P::macros, &MacroParams::presence));
        f.push_back (scalar ("macros.compression", &P::macros, &MacroParams::compression));
        f.push_back (scalar ("macros.noise", &P::macros, &MacroParams::noise));
        f.push_back (scalar ("macros.naturalness", &P::macros, &MacroParams::naturalness));
        f.push_back (scalar ("macros.output", &P::macros, &MacroParams::output));

        for (int i = 0; i < EqParams::numBands; ++i)
        {
            f.push_back (band (i, "enabled", &EqBand::enabled));
            f.push_back (band (i, "type", &EqBand::type));
            f.push_back (band (i, "freq", &EqBand::freq));
            f.push_back (band (i, "gainDb", &EqBand::gainDb));
            f.push_back (band (i, "q", &EqBand::q));
        }
        return f;
    }
}

const std::vector<Field>& fields()
{
    // The table is built on the first call, and C++ runs that initialisation once even under
    // concurrent calls.
    static const std::vector<Field> table = buildFields();
    return table;
}

// Every key is written, so the map always has all 111 entries, with bools as 0 or 1 and ints as
// whole numbers.
std::map<std::string, double> paramsToMap (const ChainParams& params)
{
    std::map<std::string, double> map;
    for (const auto& field : fields())
        map[field.key] = field.getter (params);
    return map;
}

// Keys in values that match no field are ignored. A field whose key is absent, or holds NaN or an
// infinity, keeps the base value. A finite value outside a float's range still passes; 1e300, for
// example, narrows to +infinity and so falls to the lower bound.
ChainParams paramsFromMap (const std::map<std::string, double>& values, const ChainParams& base)
{
    ChainParams result = base;
    for (const auto& field : fields())
        if (const auto it = values.find (field.key); it != values.end() && std::isfinite (it->second))
            field.setter (result, it->second);

    // This runs even when no key matched, so the result is normalised even if base was not.
    normaliseParams (result);
    return result;
}

} // namespace tvp
