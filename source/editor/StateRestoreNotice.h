#pragma once

/** Tells an open page that the host restored the instance's state (a project, a
    preset of the host's own, an undo): the stored preset selection and the
    values may name another preset now, and the page chooses the one it shows
    again. A restore before the page was ready is told once it is; restores
    before the editor opened need nothing, the page chooses at open anyway.
    The page's own preset loads set parameters, never the state, so they are
    never taken for a restore. Message thread only. */
class StateRestoreNotice
{
public:
    /** The page's callback; it waits for its open-restore itself when needed. */
    static constexpr const char* kScript = "if(window.__VarloHostStateRestored)window.__VarloHostStateRestored();";

    /** `restoresAtOpen`: the processor's restore count when the editor opened. */
    explicit StateRestoreNotice (unsigned restoresAtOpen) noexcept : told (restoresAtOpen) {}

    /** True when the page should be told now: the count moved since it was last
        told (or since the editor opened) and the page is ready to hear it. */
    bool shouldTell (unsigned restoresNow, bool pageReady) noexcept
    {
        if (! pageReady || restoresNow == told)
            return false;

        told = restoresNow;
        return true;
    }

private:
    unsigned told;
};
