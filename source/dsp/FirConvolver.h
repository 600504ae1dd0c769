#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// Uniformly partitioned overlap-add convolution in 256-sample blocks (512-point
// real FFTs). The filter's and the delay line's spectra are stored in groups of 8
// bins, partition after partition within a group, real parts and imaginary parts
// apart, so that the per-partition multiply-add vectorises and reads memory in
// order; the frequency-domain delay line is a ring of the last numPartitions input
// spectra. Everything the render thread
// touches is allocated here, at construction, for the longest filter.
class FirConvolver
{
public:
    // Float storage on 64-byte boundaries: the transforms are planned for that alignment.
    template <typename T>
    struct CacheLineAllocator
    {
        using value_type = T;
        CacheLineAllocator() = default;
        template <typename U>
        CacheLineAllocator (const CacheLineAllocator<U>&) noexcept
        {
        }
        T* allocate (size_t n) { return static_cast<T*> (::operator new (n * sizeof (T), std::align_val_t { 64 })); }
        void deallocate (T* p, size_t) noexcept { ::operator delete (p, std::align_val_t { 64 }); }
        bool operator== (const CacheLineAllocator&) const noexcept { return true; }
        bool operator!= (const CacheLineAllocator&) const noexcept { return false; }
    };
    using Floats = std::vector<float, CacheLineAllocator<float>>;

    static constexpr int blockSize = 256;
    static constexpr int fftSize = 512;
    static constexpr int numBins = fftSize / 2 + 1;
    static constexpr int binStride = 272; // numBins rounded up to a multiple of 16
    static constexpr int maxPartitions = 32; // 8192 taps
    static constexpr int queueCapacity = 16384;
    static constexpr int binGroup = 8;
    static constexpr int numGroups = binStride / binGroup;
    static constexpr int filterGroupStride = maxPartitions * 2 * binGroup; // floats per group of a filter
    static constexpr int inputGroupStride = (maxPartitions + 1) * 2 * binGroup; // and of the delay line

    FirConvolver();

    // Streaming: samples go into the input block; once it is full, runBlock (or one of
    // the pair functions below) convolves it and empties it, and a block of output
    // joins the queue that readOutput reads.

    // Takes in as many of count samples as the input block has room for; returns how many.
    int writeInput (const float* samples, int count) noexcept
    {
        const int take = std::min (blockSize - inputFill, count);
        std::copy (samples, samples + take, inputBlock + inputFill);
        inputFill += take;
        return take;
    }
    int inputFilled() const noexcept { return inputFill; }
    bool inputBlockFull() const noexcept { return inputFill == blockSize; }
    // Reads count samples from the queue, zeros past its end.
    void readOutput (float* out, int count) noexcept;
    // Drops the unread output but its newest count samples.
    void keepNewestOutput (int count) noexcept;

    // Convolves the 256 samples of the input block, whatever it holds, and appends 256
    // samples to the output queue.
    void runBlock();
    // The same for these 256 samples, in place of what the input block holds.
    void runBlock (const float* samples)
    {
        std::copy (samples, samples + blockSize, inputBlock);
        runBlock();
    }
    // Both convolvers' blocks at once; a filter they share is read only once.
    static void runBlockPair (FirConvolver& first, FirConvolver& second);
    // Two blocks of a pair at once, when the second is already known (both fill in one
    // host call): stageBlockPair takes the first block's input in and reports whether
    // it was kept for later (else it ran as runBlockPair does); the next runBlockPair
    // then makes both blocks' outputs, reading every filter bin once for the two.
    static bool stageBlockPair (FirConvolver& first, FirConvolver& second);
    // Whether stageBlockPair holds this convolver's block for the next runBlockPair.
    bool holdsStagedBlock() const noexcept { return staged; }
    // Clears the signal state; the loaded filter stays.
    void reset();

    // Loads taps (at most maxPartitions * blockSize of them). With clearState, or when
    // the partition count changes, the delay line and overlap start from silence;
    // otherwise the running state carries on, and the next block crossfades from the
    // filter it replaces to the new one (both outputs exact, so the change never
    // steps the output).
    void loadFilter (const float* taps, int numTaps, bool clearState);
    // Takes over another convolver's filter (same rules as loadFilter).
    void copyFilterFrom (const FirConvolver& other, bool clearState);

    // Re-codes the running state of a pair between left/right and mid/side. The
    // convolution is linear, so the pair carries on in the new coding.
    static void convertCoding (FirConvolver& first, FirConvolver& second, bool toMidSide);

    // The loaded filter's length in partitions, and how many of them take part in the sums.
    int partitionCount() const noexcept { return numPartitions; }
    int activePartitionCount() const noexcept { return numActive; }

private:
    // The real 512-point transforms (FFTW, planned once per process) run between the
    // time blocks and these spectra (the forward one through spectrumWork).
    Floats partitionSpectra; // numGroups x maxPartitions x (8 re, 8 im)
    Floats inputSpectra; // frequency-domain delay line: numGroups x ring slots x (8 re, 8 im)
    Floats acc; // accumulated output spectrum, interleaved
    Floats stagedAcc; // the first block's, when two run at once
    Floats forwardBlock; // fftSize: the block to transform, zero-padded
    Floats inverseBlock; // fftSize: the inverse transform's output
    Floats spectrumWork; // fftSize + 2: a spectrum, interleaved
    float inputBlock[blockSize] {};
    float overlap[blockSize] {};
    std::vector<float> outputQueue;
    int32_t numPartitions = 0;
    int32_t fdlPosition = 0;
    int32_t inputFill = 0;
    int32_t outputReadPos = 0;
    int32_t activePartitions[maxPartitions] {}; // partitions that take part in the sums
    int32_t numActive = 0;

    const FirConvolver* filterSource = nullptr; // the convolver whose filter this one copied

    // The filter the last block ran, kept while the next block crossfades away from it.
    Floats previousSpectra;
    int32_t previousActive[maxPartitions] {};
    int32_t numPreviousActive = 0;
    const FirConvolver* previousSource = nullptr; // where that filter was copied from
    bool crossfadePending = false;
    // The slots of the block taken in by stageBlockPair, which runs at the next runBlockPair.
    int32_t stagedSlots[maxPartitions] {};
    bool staged = false;
    std::vector<float> crossfadeWork; // 3 x fftSize

    // Empties the frequency-domain delay line and the overlap.
    void clearSignalState();
    void setPartitionCount (int count, bool clearState);
    // Before a filter is replaced without clearing: keeps the one in force for the crossfade.
    void keepFilterForCrossfade();
    void transformInput (int* slots);
    void transformOutput();
    // (The inverse transform overwrites the spectrum.)
    void transformOutput (float* spectrum);
    // The inverse transform of the accumulated spectrum, normalised into out[0..fftSize).
    static void inverseTransform (FirConvolver& c, float* out) noexcept;
    // One block that crossfades from the previous filter's output to the new one's, for
    // one convolver or for a pair whose second runs the first's filters.
    static void runCrossfade (FirConvolver& a, FirConvolver* b);
    int ringSize() const noexcept { return numPartitions + 1; }
    // Whether second runs first's filter on a delay line in step with first's, so the
    // pair can read every filter bin once for both.
    static bool runsFilterOf (const FirConvolver& first, const FirConvolver& second) noexcept;
};
