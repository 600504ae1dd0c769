# Mends the LV2 metadata that JUCE's generator writes into dsp.ttl (run as a script,
# -DTTL=<path to dsp.ttl>):
# - a choice parameter's range runs over the choice indices 0..N-1, but its scale
#   points are written on 0..1, so a host offering them as a menu would select the
#   wrong choice: each scale point gets its choice index as its value;
# - the maker's homepage and e-mail are written as <>, which resolves to the bundle's
#   own file: they are left out;
# - the plug-in is only an lv2:Plugin, so hosts that sort by class do not list it
#   with the equalisers: it is an lv2:EQPlugin as well.
# The script changes nothing on a second run.
cmake_minimum_required(VERSION 3.22)

if(NOT EXISTS "${TTL}")
    message(FATAL_ERROR "no LV2 metadata at ${TTL}")
endif()
file(READ "${TTL}" text)

string(REGEX REPLACE "[\t ]*foaf:homepage <> ;\n" "" text "${text}")
string(REGEX REPLACE "[\t ]*foaf:mbox <> ;\n" "" text "${text}")
string(REPLACE "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:EQPlugin ;\n" text "${text}")

set(mended "")
set(rest "${text}")
while(TRUE)
    string(FIND "${rest}" "lv2:scalePoint [" start)
    if(start EQUAL -1)
        string(APPEND mended "${rest}")
        break()
    endif()
    string(SUBSTRING "${rest}" 0 ${start} before)
    string(APPEND mended "${before}")
    string(SUBSTRING "${rest}" ${start} -1 rest)

    # The scale points of one parameter end with its statement's "] .".
    string(FIND "${rest}" "] ." finish)
    if(finish EQUAL -1)
        message(FATAL_ERROR "unterminated scale points in ${TTL}")
    endif()
    string(SUBSTRING "${rest}" 0 ${finish} points)
    string(SUBSTRING "${rest}" ${finish} -1 rest)

    set(index 0)
    while(TRUE)
        string(FIND "${points}" "rdf:value " at)
        if(at EQUAL -1)
            string(APPEND mended "${points}")
            break()
        endif()
        math(EXPR valueStart "${at} + 10")
        string(SUBSTRING "${points}" 0 ${valueStart} head)
        string(SUBSTRING "${points}" ${valueStart} -1 points)
        string(FIND "${points}" " " valueEnd)
        string(SUBSTRING "${points}" ${valueEnd} -1 points)
        string(APPEND mended "${head}${index}")
        math(EXPR index "${index} + 1")
    endwhile()
endwhile()

file(WRITE "${TTL}" "${mended}")
