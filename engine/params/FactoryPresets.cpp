/*
 * Builds the twelve built-in presets. Each entry starts from defaultParamsWithEq, which lays the
 * flat factory equaliser over a default ChainParams. A modifier function then overwrites only the
 * fields that set the preset apart, and normaliseParams clamps the result. Any field a modifier
 * leaves alone keeps the ChainParams member default, so changing a default also changes every
 * preset that does not set that field itself. factoryPresets builds the list once into a
 * function-local static and returns that same object on every call.
 */
#include "FactoryPresets.h"

#include "NormaliseParams.h"

namespace tvp
{

namespace
{
    // The factory equaliser: every band on and flat, spread from a low shelf at
    // 100 Hz to a high shelf at 12 kHz.
    constexpr EqBand factoryEqBands[EqParams::numBands] = {
        { true, 1, 100.0f, 0.0f, 0.7f },  { true, 0, 200.0f, 0.0f, 1.0f },
        { true, 0, 350.0f, 0.0f, 1.2f },  { true, 0, 500.0f, 0.0f, 1.2f },
        { true, 0, 800.0f, 0.0f, 1.2f },  { true, 0, 1500.0f, 0.0f, 1.2f },
        { true, 0, 3000.0f, 0.0f, 1.2f }, { true, 0, 5000.0f, 0.0f, 1.2f },
        { true, 0, 8000.0f, 0.0f, 1.2f }, { true, 2, 12000.0f, 0.0f, 0.7f },
    };

    // The noise level written here equals the NoiseParams default of balanced, so it only pins the
    // value for this preset. The compressor moves from the default 3:1 with 3 dB makeup to a
    // gentler 2.5:1 with 2.5 dB.
    void naturalStudio (ChainParams& p)
    {
        p.noise.level = NoiseParams::balanced;
        p.gate.thresholdDb = -48.0f;
        p.comp.thresholdDb = -20.0f;
        p.comp.ratio = 2.5f;
        p.comp.makeupDb = 2.5f;
        p.enhancer.presenceDb = 1.0f;
        p.enhancer.airDb = 1.0f;
        p.enhancer.warmthDb = 0.5f;
    }

    void deepBroadcast (ChainParams& p)
    {
        p.highPass.freq = 70.0f;
        p.enhancer.bassDb = 3.0f;
        p.enhancer.warmthDb = 2.5f;
        p.enhancer.presenceDb = 2.0f;
        p.enhancer.saturation = 0.2f;
        p.enhancer.satType = EnhancerParams::tube;
        // Index 2 of the factory equaliser is the 350 Hz bell. This preset cuts it by 2 dB and
        // restates the Q of 1.2 that the factory table already holds.
        p.eq.bands[2].gainDb = -2.0f;
        p.eq.bands[2].q = 1.2f;
        // The broadcast style is set harder than the default vocal style: threshold lowered from
        // -22 to -24 dB, ratio raised from 3:1 to 4:1, and makeup raised from 3 to 5 dB.
        p.comp.style = CompParams::broadcast;
        p.comp.thresholdDb = -24.0f;
        p.comp.ratio = 4.0f;
        p.comp.attackMs = 5.0f;
        p.comp.releaseMs = 150.0f;
        p.comp.makeupDb = 5.0f;
        p.deEsser.thresholdDb = -32.0f;
    }

    void podcastProfessional (ChainParams& p)
    {
        p.comp.thresholdDb = -24.0f;
        p.comp.ratio = 3.5f;
        p.comp.makeupDb = 4.0f;
        // The leveler is switched on here. Its -20 dB target and the 8 dB de-esser reduction below
        // both equal the defaults and only pin them to this preset.
        p.leveler.enabled = true;
        p.leveler.targetDb = -20.0f;
        p.enhancer.presenceDb = 2.0f;
        p.eq.bands[2].gainDb = -1.5f;
        p.deEsser.maxReductionDb = 8.0f;
    }

    void gamingPro (ChainParams& p)
    {
        // The high-pass corner rises from the default 80 Hz to 120 Hz, and noise reduction goes to
        // strong, the top of its levels.
        p.highPass.freq = 120.0f;
        p.noise.level = NoiseParams::strong;
        p.gate.thresholdDb = -40.0f;
        p.gate.minOpenMs = 18.0f;
        p.comp.style = CompParams::fast;
        p.comp.thresholdDb = -20.0f;
        p.comp.ratio = 4.0f;
        p.comp.makeupDb = 4.0f;
        p.enhancer.presenceDb = 3.0f;
        p.enhancer.warmthDb = 0.0f;
        p.enhancer.bassDb = -2.0f;
        p.enhancer.airDb = 0.5f;
    }

    void streamingStudio (ChainParams& p)
    {
        p.enhancer.presenceDb = 2.5f;
        p.enhancer.airDb = 2.0f;
        p.enhancer.exciter = 0.3f;
        p.comp.style = CompParams::broadcast;
        p.comp.thresholdDb = -22.0f;
        p.comp.ratio = 3.5f;
        p.comp.makeupDb = 4.0f;
        // Only the switch is set here, so the target and maximum gain keep their defaults of -20
        // dB and 9 dB.
        p.leveler.enabled = true;
    }

    void warmVoice (ChainParams& p)
    {
        p.enhancer.warmthDb = 3.5f;
        p.enhancer.bassDb = 2.0f;
        p.enhancer.airDb = 0.0f;
        p.enhancer.presenceDb = 0.5f;
        p.enhancer.saturation = 0.3f;
        // This is the only preset in the list that selects tape instead of tube saturation.
        p.enhancer.satType = EnhancerParams::tape;
        p.comp.style = CompParams::soft;
        p.comp.thresholdDb = -22.0f;
        p.comp.ratio = 3.0f;
        p.deEsser.thresholdDb = -34.0f;
    }

    void crystalClear (ChainParams& p)
    {
        p.highPass.freq = 100.0f;
        // This is the deepest cut of the 350 Hz band among the presets. Lowering its Q from 1.2 to
        // 1.0 also widens the bell.
        p.eq.bands[2].gainDb = -2.5f;
        p.eq.bands[2].q = 1.0f;
        p.enhancer.presenceDb = 3.5f;
        p.enhancer.warmthDb = 0.0f;
        p.enhancer.airDb = 3.0f;
        p.enhancer.exciter = 0.4f;
        p.comp.thresholdDb = -20.0f;
        p.comp.ratio = 3.0f;
        p.deEsser.thresholdDb = -32.0f;
        p.deEsser.maxReductionDb = 9.0f;
    }

    void radioHost (ChainParams& p)
    {
        p.comp.style = CompParams::broadcast;
        // This is the heaviest compression in the list: 6:1 from -28 dB with 7 dB makeup, and a
        // knee narrowed from 6 to 4 dB.
        p.comp.thresholdDb = -28.0f;
        p.comp.ratio = 6.0f;
        p.comp.attackMs = 3.0f;
        p.comp.releaseMs = 100.0f;
        p.comp.makeupDb = 7.0f;
        p.comp.kneeDb = 4.0f;
        p.enhancer.bassDb = 2.5f;
        p.enhancer.warmthDb = 1.5f;
        p.enhancer.presenceDb = 2.5f;
        p.enhancer.airDb = 1.5f;
        p.enhancer.saturation = 0.15f;
        p.leveler.enabled = true;
    }

    void voiceover (ChainParams& p)
    {
        p.highPass.freq = 75.0f;
        p.noise.level = NoiseParams::balanced;
        p.gate.thresholdDb = -50.0f;
        p.comp.style = CompParams::transparent;
        p.comp.thresholdDb = -22.0f;
        p.comp.ratio = 2.5f;
        p.enhancer.presenceDb = 1.5f;
        p.enhancer.airDb = 1.5f;
        p.eq.bands[2].gainDb = -1.0f;
    }

    void quietRoom (ChainParams& p)
    {
        p.highPass.freq = 110.0f;
        p.noise.level = NoiseParams::strong;
        // Hum removal runs at the HumParams defaults of a 50 Hz base with four harmonics.
        p.hum.enabled = true;
        p.gate.thresholdDb = -38.0f;
        p.gate.minOpenMs = 20.0f;
        p.gate.holdMs = 220.0f;
    }

    void softVocal (ChainParams& p)
    {
        p.comp.style = CompParams::soft;
        p.comp.thresholdDb = -18.0f;
        p.comp.ratio = 2.0f;
        // Attack, release and knee are all set slower or softer than the compressor defaults of 8
        // ms, 120 ms and 6 dB.
        p.comp.attackMs = 15.0f;
        p.comp.releaseMs = 250.0f;
        p.comp.kneeDb = 10.0f;
        p.comp.makeupDb = 2.0f;
        p.enhancer.presenceDb = 0.5f;
        p.enhancer.airDb = 0.5f;
        p.enhancer.warmthDb = 1.5f;
        p.gate.thresholdDb = -50.0f;
        p.gate.holdMs = 320.0f;
        p.deEsser.maxReductionDb = 5.0f;
    }

    // This modifier changes nothing, so the preset is exactly defaultParamsWithEq after
    // normalisation.
    void customStudio (ChainParams&) {}
}

// The equaliser is switched on explicitly, although EqParams already defaults to enabled. All ten
// bands are then copied from the factory table by index.
ChainParams defaultParamsWithEq()
{
    ChainParams p;
    p.eq.enabled = true;
    for (int i = 0; i < EqParams::numBands; ++i)
        p.eq.bands[(size_t) i] = factoryEqBands[i];
    return p;
}

// The modifier is called without a check, so it must not be null. Normalising after it lets a
// modifier write any value while the stored preset still lies within the parameter ranges.
FactoryPreset makeFactoryPreset (const char* id, const char* name, const char* description,
                                 PresetModifier modifier)
{
    ChainParams params = defaultParamsWithEq();
    modifier (params);
    normaliseParams (params);
    return { id, name, description, params };
}

const std::vector<FactoryPreset>& factoryPresets()
{
    // C++ initialises this static once, even on concurrent first calls. Entry order is the display
    // order, and each id must stay unique.
    static const std::vector<FactoryPreset> presets {
        makeFactoryPreset ("natural-studio", "Natural Studio",
                           "Klar, ausgewogen und natürlich.", naturalStudio),
        makeFactoryPreset ("deep-broadcast", "Deep Broadcast",
                           "Voll, warm, kräftig und radiotauglich.", deepBroadcast),
        makeFactoryPreset ("podcast-pro", "Podcast Professional",
                           "Konstante Lautstärke und hohe Verständlichkeit.", podcastProfessional),
        makeFactoryPreset ("gaming-pro", "Gaming Pro",
                           "Deutlich, direkt, ohne starke Nebengeräusche.", gamingPro),
        makeFactoryPreset ("streaming-studio", "Streaming Studio",
                           "Präsente Stimme für Livestreams.", streamingStudio),
        makeFactoryPreset ("warm-voice", "Warm Voice",
                           "Mehr Wärme und Körper.", warmVoice),
        makeFactoryPreset ("crystal-clear", "Crystal Clear",
                           "Besonders deutliche Artikulation.", crystalClear),
        makeFactoryPreset ("radio-host", "Radio Host",
                           "Verdichteter Broadcast-Sound.", radioHost),
        makeFactoryPreset ("voiceover", "Voiceover",
                           "Natürlich, sauber und professionell.", voiceover),
        makeFactoryPreset ("quiet-room", "Quiet Room",
                           "Stärkere Geräuschreduzierung für laute Umgebungen.", quietRoom),
        makeFactoryPreset ("soft-vocal", "Soft Vocal",
                           "Sanfte, wenig aggressive Dynamikbearbeitung.", softVocal),
        makeFactoryPreset ("custom-studio", "Custom Studio",
                           "Ausgangspunkt für dein eigenes Profil.", customStudio),
    };
    return presets;
}

} // namespace tvp
