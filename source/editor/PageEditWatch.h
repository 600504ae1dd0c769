#pragma once

#include "webview/WebRelays.h"

#include <functional>
#include <vector>

/** Calls back for every value the page sends through a relay: an edit made on
    the page (typed, dragged, clicked, a preset loaded). The page's requests for
    values and the host's own updates are not edits. The relays must outlive it. */
class PageEditWatch : private VarloWeb::WebSliderRelay::Listener,
                      private VarloWeb::WebToggleButtonRelay::Listener,
                      private VarloWeb::WebComboBoxRelay::Listener
{
public:
    explicit PageEditWatch (std::function<void()> onEdit);
    ~PageEditWatch() override;

    void watch (VarloWeb::WebSliderRelay&);
    void watch (VarloWeb::WebToggleButtonRelay&);
    void watch (VarloWeb::WebComboBoxRelay&);

private:
    void sliderValueChanged (VarloWeb::WebSliderRelay*) override { onEdit(); }
    void sliderDragStarted (VarloWeb::WebSliderRelay*) override {}
    void sliderDragEnded (VarloWeb::WebSliderRelay*) override {}
    void initialUpdateRequested (VarloWeb::WebSliderRelay*) override {}
    void toggleStateChanged (bool) override { onEdit(); }
    void valueChanged (float) override { onEdit(); }
    void initialUpdateRequested() override {}

    std::function<void()> onEdit;
    std::vector<VarloWeb::WebSliderRelay*> sliders;
    std::vector<VarloWeb::WebToggleButtonRelay*> toggles;
    std::vector<VarloWeb::WebComboBoxRelay*> combos;
};
