#!/bin/sh
# Runs the host check's editor cases on a virtual X display (the web view's Xvfb wrapper).
# A screen with room for the editor's design size and a host's window around it:
# on a smaller one the editor opens smaller.
GTEST_FILTER='*OpensItsWebViewEditor*' VARLO_XVFB_SCREEN=1600x1200x24 exec "$(dirname "$0")/../webview/run-end-to-end.sh" "$1"
