/*
 * Adds itself as listener to each relay passed to watch and records it, so the destructor can
 * detach from every one; each value-carrying callback calls the single edit callback.
 */
#include "editor/PageEditWatch.h"

PageEditWatch::PageEditWatch (std::function<void()> callback) : onEdit (std::move (callback)) {}

PageEditWatch::~PageEditWatch()
{
    for (auto* relay : sliders)
        relay->removeListener (this);
    for (auto* relay : toggles)
        relay->removeListener (this);
    for (auto* relay : combos)
        relay->removeListener (this);
}

void PageEditWatch::watch (VarloWeb::WebSliderRelay& relay)
{
    relay.addListener (this);
    sliders.push_back (&relay);
}

void PageEditWatch::watch (VarloWeb::WebToggleButtonRelay& relay)
{
    relay.addListener (this);
    toggles.push_back (&relay);
}

void PageEditWatch::watch (VarloWeb::WebComboBoxRelay& relay)
{
    relay.addListener (this);
    combos.push_back (&relay);
}
