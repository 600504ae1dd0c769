#pragma once

#include <cstdint>

// Every mode and choice of the engine, each in the order of its parameter's choice
// list, so a choice index converts straight to its enumerator. The settings records
// hold them with the int32 layout they always had.

enum class BandShape : int32_t
{
    bell,
    lowShelf,
    highShelf,
    notch,
    lowPass,
    highPass
};
enum class ChannelMode : int32_t
{
    stereo,
    mid,
    side
};
enum class ConsoleType : int32_t
{
    digital,
    analog,
    pultec,
    ssl,
    neve,
    api
};
enum class PhaseMode : int32_t
{
    minimum,
    natural,
    linear
};
enum class FilterSlope : int32_t
{
    db12,
    db24,
    db48
};
enum class OsFactor : int32_t
{
    off,
    x2,
    x4,
    x8,
    x16,
    x32
};
enum class AgcMode : int32_t
{
    average,
    peak
};

// The switch fade: the output fades to the dry signal, holds there while a held
// record is applied, then fades back.
enum class SwitchPhase : int32_t
{
    idle,
    fadingOut,
    atDry
};

// Solo listening: nothing soloed, soloed bands heard alone, a fade into or out of
// solo, or a crossfade from one selection of bands to another.
enum class SoloPhase : int32_t
{
    off,
    listening,
    fading,
    crossfading
};

// The on/off fades and their holds: one per band, the HIGH PASS and LOW PASS filters.
enum class FadeSlot : int32_t
{
    band1,
    band2,
    band3,
    hpf,
    lpf
};
constexpr int kNumFadeSlots = 5;

template <typename Choice>
constexpr int toIndex (Choice c) noexcept
{
    return static_cast<int> (c);
}

// The enumerator of a choice index, held inside the list that ends at `last`.
template <typename Choice>
constexpr Choice choiceAt (int index, Choice last) noexcept
{
    return static_cast<Choice> (index < 0 ? 0 : (index > toIndex (last) ? toIndex (last) : index));
}

constexpr FadeSlot bandFadeSlot (int band) noexcept
{
    return static_cast<FadeSlot> (band);
}

// LOW PASS and HIGH PASS bands cut rather than boost or dip: they have no gain and
// no dynamics, and are soloed through their own filter.
constexpr bool isPassShape (BandShape shape) noexcept
{
    return shape == BandShape::lowPass || shape == BandShape::highPass;
}

constexpr bool hasGain (BandShape shape) noexcept
{
    return shape == BandShape::bell || shape == BandShape::lowShelf || shape == BandShape::highShelf;
}

constexpr int dbPerOctave (FilterSlope slope) noexcept
{
    return slope == FilterSlope::db12 ? 12 : (slope == FilterSlope::db24 ? 24 : 48);
}

// Second-order sections a slope runs: 12 dB per octave each.
constexpr int sectionsFor (FilterSlope slope) noexcept
{
    return slope == FilterSlope::db12 ? 1 : (slope == FilterSlope::db24 ? 2 : 4);
}

// The oversampling factor; 0 without oversampling.
constexpr int factorOf (OsFactor os) noexcept
{
    constexpr int kFactors[6] = { 0, 2, 4, 8, 16, 32 };
    return kFactors[toIndex (os)];
}

// The rate multiplier: 1 without oversampling.
constexpr int rateMultiplier (OsFactor os) noexcept
{
    return os == OsFactor::off ? 1 : factorOf (os);
}

// Whether an element routed STEREO, MID or SIDE acts on channel 0 or 1 of the
// processing coding.
constexpr bool channelModeActsOn (ChannelMode mode, int channel) noexcept
{
    return mode == ChannelMode::stereo || (mode == ChannelMode::mid && channel == 0)
           || (mode == ChannelMode::side && channel == 1);
}
