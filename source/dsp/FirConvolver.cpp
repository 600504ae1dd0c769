#include "dsp/FirConvolver.h"
#include "dsp/EqDsp.h"

#include "dsp/RealFft.h"

namespace
{
const RealFft& transform()
{
    return RealFft::get<FirConvolver::fftSize>();
}

// (Not under ThreadSanitizer: it would instrument the clones' resolver, which runs
// before the sanitizer is set up.)
#if defined(__GNUC__) && defined(__x86_64__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__)
#define VARLO_VECTOR_CLONES __attribute__ ((target_clones ("fma", "default")))
#else
#define VARLO_VECTOR_CLONES
#endif

// Eight bins of one plane: each group's runs of real and imaginary parts start on 32 bytes.
typedef float Lanes __attribute__ ((vector_size (32)));

// acc = sum over partitions of h[p] * x[slot p], complex, for Channels channels that
// run one filter over Blocks consecutive blocks: each filter bin is loaded once for all
// of them. Groups groups of bins go at a time, their sums in registers across all
// partitions; a group of a filter or delay line is one run of partitions, 8 real parts
// then 8 imaginary each, so the inner loop walks memory in order. acc holds channel 0's
// spectrum, then channel 1's, for each block, interleaved as the inverse transform takes
// it; slots[b] are block b's delay-line slots.
// Per block and channel the same sums in the same order, whatever the shape: the inner
// loop of every FIR mode.
template <int Channels, int Blocks, int Groups>
inline __attribute__ ((always_inline)) void convolveGrouped (float* const* __restrict acc, const float* __restrict h,
                                                             const float* const* __restrict x,
                                                             const int* __restrict taps, const int* const* slots,
                                                             int partitions) noexcept
{
    using C = FirConvolver;
    constexpr int width = C::binGroup;
    static_assert (C::numGroups % Groups == 0);
    static_assert (Blocks * Channels * Groups <= 4, "the sums must stay in registers");
    for (int g0 = 0; g0 < C::numGroups; g0 += Groups)
    {
        constexpr auto blocks = (size_t) Blocks, channels = (size_t) Channels, groups = (size_t) Groups;
        Lanes re[blocks][channels][groups] {}, im[blocks][channels][groups] {};
        for (int p = 0; p < partitions; ++p)
        {
#pragma GCC unroll 4
            for (int g = 0; g < Groups; ++g)
            {
                const float* hp = h + (g0 + g) * C::filterGroupStride + taps[p] * 2 * width;
                const Lanes hr = *reinterpret_cast<const Lanes*> (hp), hi = *reinterpret_cast<const Lanes*> (hp + width);
#pragma GCC unroll 4
                for (int b = 0; b < Blocks; ++b)
                {
                    const int offset = (g0 + g) * C::inputGroupStride + slots[b][p] * 2 * width;
#pragma GCC unroll 4
                    for (int c = 0; c < Channels; ++c)
                    {
                        const auto* xp = x[c] + offset;
                        const Lanes xr = *reinterpret_cast<const Lanes*> (xp), xi = *reinterpret_cast<const Lanes*> (xp + width);
                        re[b][c][g] += hr * xr - hi * xi;
                        im[b][c][g] += hr * xi + hi * xr;
                    }
                }
            }
        }
#pragma GCC unroll 4
        for (int b = 0; b < Blocks; ++b)
#pragma GCC unroll 4
            for (int c = 0; c < Channels; ++c)
#pragma GCC unroll 4
                for (int g = 0; g < Groups; ++g)
                {
                    float* out = acc[b * Channels + c] + 2 * (g0 + g) * width;
                    const Lanes r = re[b][c][g], i = im[b][c][g];
                    *reinterpret_cast<Lanes*> (out) = __builtin_shufflevector (r, i, 0, 8, 1, 9, 2, 10, 3, 11);
                    *reinterpret_cast<Lanes*> (out + width) = __builtin_shufflevector (r, i, 4, 12, 5, 13, 6, 14, 7, 15);
                }
    }
}

VARLO_VECTOR_CLONES
void convolveSpectra (float* __restrict acc, const float* __restrict h,
                      const float* __restrict x, const int* __restrict taps, const int* __restrict slots,
                      int partitions) noexcept
{
    float* spectra[1] = { acc };
    const float* channels[1] = { x };
    const int* blockSlots[1] = { slots };
    convolveGrouped<1, 1, 2> (spectra, h, channels, taps, blockSlots, partitions);
}

VARLO_VECTOR_CLONES
void convolveSpectraPair (float* __restrict acc0, float* __restrict acc1, const float* __restrict h,
                          const float* __restrict x0, const float* __restrict x1,
                          const int* __restrict taps, const int* __restrict slots, int partitions) noexcept
{
    float* acc[2] = { acc0, acc1 };
    const float* channels[2] = { x0, x1 };
    const int* blockSlots[1] = { slots };
    convolveGrouped<2, 1, 2> (acc, h, channels, taps, blockSlots, partitions);
}

VARLO_VECTOR_CLONES
void convolveSpectraPairTwice (float* const* __restrict acc, const float* __restrict h,
                               const float* __restrict x0, const float* __restrict x1,
                               const int* __restrict taps, const int* __restrict slotsA, const int* __restrict slotsB,
                               int partitions) noexcept
{
    const float* channels[2] = { x0, x1 };
    const int* blockSlots[2] = { slotsA, slotsB };
    convolveGrouped<2, 2, 1> (acc, h, channels, taps, blockSlots, partitions);
}

// Spreads an interleaved spectrum over one slot of grouped spectra (bins past the
// last stay zero).
void scatterSpectrum (const float* __restrict interleaved, float* __restrict spectra, int groupStride, int slot) noexcept
{
    using C = FirConvolver;
    constexpr int fullGroups = C::numBins / C::binGroup;
    for (int g = 0; g < C::numGroups; ++g)
    {
        float* d = spectra + g * groupStride + slot * 2 * C::binGroup;
        const float* from = interleaved + 2 * g * C::binGroup;
        if (g < fullGroups)
        {
            for (int j = 0; j < C::binGroup; ++j)
            {
                d[j] = from[2 * j];
                d[j + C::binGroup] = from[2 * j + 1];
            }
            continue;
        }
        for (int j = 0; j < C::binGroup; ++j)
        {
            const bool inside = g * C::binGroup + j < C::numBins;
            d[j] = inside ? from[2 * j] : 0.0f;
            d[j + C::binGroup] = inside ? from[2 * j + 1] : 0.0f;
        }
    }
}

template <typename Fn>
void forEachPair (float* a, float* b, int n, Fn&& fn) noexcept
{
    for (int i = 0; i < n; ++i)
        fn (a[i], b[i]);
}
} // namespace

// The inverse transform of the accumulated spectrum, normalised (by a power of two,
// so exactly) into out[0..fftSize).
void FirConvolver::inverseTransform (FirConvolver& c, float* out) noexcept
{
    float* work = c.inverseBlock.data();
    transform().inverse (c.acc.data(), work);
    constexpr float scale = 1.0f / (float) FirConvolver::fftSize;
    for (int j = 0; j < FirConvolver::fftSize; ++j)
        out[j] = work[j] * scale;
}

FirConvolver::FirConvolver()
    : partitionSpectra ((size_t) (numGroups * filterGroupStride)),
      inputSpectra ((size_t) (numGroups * inputGroupStride)),
      acc ((size_t) (2 * binStride)),
      stagedAcc ((size_t) (2 * binStride)),
      forwardBlock ((size_t) fftSize),
      inverseBlock ((size_t) fftSize),
      spectrumWork ((size_t) (fftSize + 2)),
      previousSpectra ((size_t) (numGroups * filterGroupStride)),
      crossfadeWork ((size_t) (3 * fftSize))
{
    outputQueue.reserve ((size_t) queueCapacity);
    transform();
}

void FirConvolver::runBlock()
{
    inputFill = 0; // the block is taken whole
    if (numPartitions < 1)
    {
        outputQueue.insert (outputQueue.end(), (size_t) blockSize, 0.0f);
        return;
    }

    int slots[maxPartitions];
    transformInput (slots);
    if (crossfadePending)
    {
        runCrossfade (*this, nullptr);
        return;
    }
    convolveSpectra (acc.data(), partitionSpectra.data(), inputSpectra.data(), activePartitions, slots,
                     numActive);
    transformOutput();
}

void FirConvolver::runCrossfade (FirConvolver& a, FirConvolver* b)
{
    // Overlap-add carries half of every block into the next, so a filter swapped between
    // blocks would add the new filter's block to the old one's tail: a burst that is
    // neither. Instead both outputs of this block are made whole: the old filter's from
    // its own tail, the new filter's from its run over the previous block's spectra
    // (the delay line keeps one spectrum more than the filter needs for this). A second
    // convolver b, given when it runs a's filters, shares every filter read.
    const int ring = a.ringSize();
    auto slotsFor = [&] (const int32_t* taps, int count, int back, int* slots) {
        for (int i = 0; i < count; ++i)
            slots[i] = (a.fdlPosition - back - taps[i] + 2 * ring) % ring;
    };
    int newSlots[maxPartitions], newTailSlots[maxPartitions], oldSlots[maxPartitions];
    slotsFor (a.activePartitions, a.numActive, 0, newSlots);
    slotsFor (a.activePartitions, a.numActive, 1, newTailSlots);
    slotsFor (a.previousActive, a.numPreviousActive, 0, oldSlots);

    // One filter over the delay line, inverse-transformed into each convolver's work area.
    auto pass = [&] (const Floats& h, const int32_t* taps, int count, const int* slots, int into) {
        if (b != nullptr)
            convolveSpectraPair (a.acc.data(), b->acc.data(), h.data(),
                                 a.inputSpectra.data(), b->inputSpectra.data(), taps, slots, count);
        else
            convolveSpectra (a.acc.data(), h.data(), a.inputSpectra.data(), taps, slots, count);
        for (auto* c : { &a, b })
        {
            if (c == nullptr)
                continue;
            inverseTransform (*c, c->crossfadeWork.data() + into);
        }
    };
    pass (a.partitionSpectra, a.activePartitions, a.numActive, newSlots, 0);
    pass (a.partitionSpectra, a.activePartitions, a.numActive, newTailSlots, fftSize);
    pass (a.previousSpectra, a.previousActive, a.numPreviousActive, oldSlots, 2 * fftSize);

    for (auto* c : { &a, b })
    {
        if (c == nullptr)
            continue;
        const float* newBlock = c->crossfadeWork.data();
        const float* newTail = newBlock + fftSize;
        const float* oldBlock = newTail + fftSize;
        for (int j = 0; j < blockSize; ++j)
        {
            const float before = oldBlock[j] + c->overlap[j];
            const float after = newBlock[j] + newTail[j + blockSize];
            const float g = ((float) j + 0.5f) / (float) blockSize;
            c->outputQueue.push_back (before + (after - before) * g);
            c->overlap[j] = newBlock[j + blockSize];
        }
        c->crossfadePending = false;
    }
}

bool FirConvolver::runsFilterOf (const FirConvolver& first, const FirConvolver& second) noexcept
{
    return second.filterSource == &first && first.numPartitions >= 1 && first.numPartitions == second.numPartitions
           && first.fdlPosition == second.fdlPosition;
}

bool FirConvolver::stageBlockPair (FirConvolver& first, FirConvolver& second)
{
    first.inputFill = second.inputFill = 0; // both blocks are taken whole
    const bool shared = runsFilterOf (first, second)
                        && ! first.crossfadePending && ! second.crossfadePending && ! first.staged;
    if (! shared)
    {
        runBlockPair (first, second);
        return false;
    }
    int slots[maxPartitions];
    first.transformInput (first.stagedSlots);
    second.transformInput (slots);
    first.staged = true;
    return true;
}

void FirConvolver::runBlockPair (FirConvolver& first, FirConvolver& second)
{
    first.inputFill = second.inputFill = 0; // both blocks are taken whole
    if (first.staged)
    {
        // The second of two blocks: nothing can have changed the pair since the first.
        first.staged = false;
        int slots[maxPartitions];
        first.transformInput (slots);
        second.transformInput (slots);
        float* acc[4] = { first.stagedAcc.data(), second.stagedAcc.data(), first.acc.data(), second.acc.data() };
        convolveSpectraPairTwice (acc, first.partitionSpectra.data(), first.inputSpectra.data(), second.inputSpectra.data(),
                                  first.activePartitions, first.stagedSlots, slots, first.numActive);
        for (auto* c : { &first, &second })
        {
            c->transformOutput (c->stagedAcc.data());
            c->transformOutput();
        }
        return;
    }

    const bool shared = runsFilterOf (first, second)
                        && first.crossfadePending == second.crossfadePending
                        && (! first.crossfadePending || second.previousSource == &first);
    if (! shared)
    {
        first.runBlock();
        second.runBlock();
        return;
    }

    int slots[maxPartitions];
    first.transformInput (slots);
    second.transformInput (slots);
    if (first.crossfadePending)
    {
        runCrossfade (first, &second);
        return;
    }
    convolveSpectraPair (first.acc.data(), second.acc.data(),
                         first.partitionSpectra.data(), first.inputSpectra.data(), second.inputSpectra.data(),
                         first.activePartitions, slots, first.numActive);
    first.transformOutput();
    second.transformOutput();
}

void FirConvolver::transformInput (int* slots)
{
    // The block's second half stays zero.
    std::copy (inputBlock, inputBlock + blockSize, forwardBlock.data());
    fdlPosition = (fdlPosition + 1) % ringSize();
    transform().forward (forwardBlock.data(), spectrumWork.data());
    scatterSpectrum (spectrumWork.data(), inputSpectra.data(), inputGroupStride, fdlPosition);

    for (int i = 0; i < numActive; ++i)
    {
        const int p = activePartitions[i];
        slots[i] = fdlPosition - p < 0 ? fdlPosition - p + ringSize() : fdlPosition - p;
    }
}

void FirConvolver::transformOutput()
{
    transformOutput (acc.data());
}

void FirConvolver::transformOutput (float* spectrum)
{
    // The inverse is not normalised: the 1/512 comes here (exact, a power of two).
    float* work = inverseBlock.data();
    transform().inverse (spectrum, work);
    constexpr float scale = 1.0f / (float) fftSize;
    const size_t end = outputQueue.size();
    outputQueue.resize (end + (size_t) blockSize); // within the capacity reserved at construction
    float* out = outputQueue.data() + end;
    for (int j = 0; j < blockSize; ++j)
    {
        out[j] = work[j] * scale + overlap[j];
        overlap[j] = work[j + blockSize] * scale;
    }
}

void FirConvolver::readOutput (float* out, int count) noexcept
{
    const int available = (int) outputQueue.size() - outputReadPos;
    const int got = juce::jlimit (0, count, available);
    std::copy (outputQueue.begin() + outputReadPos, outputQueue.begin() + outputReadPos + got, out);
    std::fill (out + got, out + count, 0.0f);
    outputReadPos += got;

    // The queue never outgrows the capacity reserved at construction.
    if (outputReadPos >= (int) outputQueue.size())
    {
        outputQueue.clear();
        outputReadPos = 0;
    }
    else if (outputReadPos > 2048)
    {
        outputQueue.erase (outputQueue.begin(), outputQueue.begin() + outputReadPos);
        outputReadPos = 0;
    }
}

void FirConvolver::keepNewestOutput (int count) noexcept
{
    if (outputQueue.size() > (size_t) count)
        outputQueue.erase (outputQueue.begin(), outputQueue.end() - count);
    outputReadPos = 0;
}

void FirConvolver::clearSignalState()
{
    std::fill (inputSpectra.begin(), inputSpectra.end(), 0.0f);
    std::fill (std::begin (overlap), std::end (overlap), 0.0f);
    fdlPosition = 0;
    crossfadePending = false;
    staged = false;
}

void FirConvolver::reset()
{
    clearSignalState();
    inputFill = 0;
    outputQueue.assign ((size_t) blockSize, 0.0f);
    outputReadPos = 0;
}

void FirConvolver::setPartitionCount (int count, bool clearState)
{
    if (! clearState && count == numPartitions)
        return;

    numPartitions = count;
    clearSignalState();
}

void FirConvolver::keepFilterForCrossfade()
{
    // A filter loaded again before any block ran it replaces nothing that was heard.
    if (crossfadePending || numPartitions < 1)
        return;
    previousSource = filterSource;
    std::swap (partitionSpectra, previousSpectra);
    std::copy (activePartitions, activePartitions + numActive, previousActive);
    numPreviousActive = numActive;
    crossfadePending = true;
}

void FirConvolver::loadFilter (const float* taps, int numTaps, bool clearState)
{
    numTaps = juce::jlimit (0, maxPartitions * blockSize, numTaps);
    const int count = (numTaps + blockSize - 1) / blockSize;
    float* work = forwardBlock.data();
    if (! clearState && count == numPartitions)
        keepFilterForCrossfade();

    // Partitions that carry (almost) nothing are left out of the sums. Together the
    // left-out taps stay below 1e-7 in absolute sum, so they change no output sample
    // by more than 1e-7 of the input's peak, below single precision's resolution.
    float weight[maxPartitions] {};
    for (int p = 0; p < count; ++p)
        for (int k = p * blockSize; k < juce::jmin (numTaps, (p + 1) * blockSize); ++k)
            weight[p] += std::abs (taps[k]);
    bool skip[maxPartitions] {};
    for (float budget = 1.0e-7f;;)
    {
        int lightest = -1;
        for (int p = 0; p < count; ++p)
            if (! skip[p] && (lightest < 0 || weight[p] < weight[lightest]))
                lightest = p;
        if (lightest < 0 || weight[lightest] > budget)
            break;
        budget -= weight[lightest];
        skip[lightest] = true;
    }
    numActive = 0;
    for (int p = 0; p < count; ++p)
        if (! skip[p])
            activePartitions[numActive++] = p;

    for (int p = 0; p < count; ++p)
    {
        if (skip[p])
            continue;
        const int first = p * blockSize;
        const int n = juce::jmin (blockSize, numTaps - first);
        std::copy (taps + first, taps + first + n, work);
        std::fill (work + n, work + fftSize, 0.0f);
        transform().forward (work, spectrumWork.data());
        scatterSpectrum (spectrumWork.data(), partitionSpectra.data(), filterGroupStride, p);
    }

    filterSource = nullptr;
    setPartitionCount (count, clearState);
}

void FirConvolver::copyFilterFrom (const FirConvolver& other, bool clearState)
{
    const auto used = (std::ptrdiff_t) other.numPartitions * 2 * binGroup;
    if (! clearState && other.numPartitions == numPartitions)
        keepFilterForCrossfade();
    for (int g = 0; g < numGroups; ++g)
    {
        const auto from = other.partitionSpectra.begin() + (std::ptrdiff_t) g * filterGroupStride;
        std::copy (from, from + used, partitionSpectra.begin() + (std::ptrdiff_t) g * filterGroupStride);
    }
    std::copy (other.activePartitions, other.activePartitions + other.numActive, activePartitions);
    numActive = other.numActive;
    filterSource = &other;
    setPartitionCount (other.numPartitions, clearState);
}

void FirConvolver::convertCoding (FirConvolver& first, FirConvolver& second, bool toMidSide)
{
    auto code = [toMidSide] (float& a, float& b) {
        const float oldA = a, oldB = b;
        a = toMidSide ? (oldA + oldB) * 0.5f : oldA + oldB;
        b = toMidSide ? (oldA - oldB) * 0.5f : oldA - oldB;
    };

    const int spectra = (int) juce::jmin (first.inputSpectra.size(), second.inputSpectra.size());
    forEachPair (first.inputSpectra.data(), second.inputSpectra.data(), spectra, code);
    forEachPair (first.overlap, second.overlap, blockSize, code);
    forEachPair (first.inputBlock, second.inputBlock, juce::jmin (first.inputFill, second.inputFill), code);

    const int from = juce::jmax (first.outputReadPos, second.outputReadPos);
    const int to = (int) juce::jmin (first.outputQueue.size(), second.outputQueue.size());
    if (to > from)
        forEachPair (first.outputQueue.data() + from, second.outputQueue.data() + from, to - from, code);
}
