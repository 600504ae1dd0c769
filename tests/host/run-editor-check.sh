#!/bin/sh
# Runs the host check's editor cases on a virtual X display (the web view's Xvfb wrapper).
GTEST_FILTER='*OpensItsWebViewEditor*' exec "$(dirname "$0")/../webview/run-end-to-end.sh" "$1"
