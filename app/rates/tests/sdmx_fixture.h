/*
 * Test helpers that build exchange-rate answers as SDMX-JSON strings. sdmx_series makes one series
 * member, and sdmx_answer wraps it in the structure whose value lists its indices point into.
 */
#pragma once

#include <string>

// An answer in the service's real shape: series keyed "0:n:0:0", UNIT_MULT per
// series, observations by index.
inline std::string sdmx_answer(
    const std::string& series,
    const std::string& currencies =
        R"([{"id":"USD"},{"id":"JPY"},{"id":"EUR"},{"id":"NOK"},{"id":"XAU"},{"id":"SEK"}])") {
  // The series text is pasted in verbatim, so several sdmx_series results joined by commas fit as
  // well; the key's second part indexes the currencies list given as BASE_CUR.
  return R"({"meta":{"id":"x"},"data":{"dataSets":[{"action":"Information","series":{)" + series +
         R"(}}],"structure":{"dimensions":{"series":[)"
         R"({"id":"FREQ","values":[{"id":"B","name":"Business"}]},)"
         R"({"id":"BASE_CUR","values":)" +
         currencies +
         R"(},)"
         R"({"id":"QUOTE_CUR","values":[{"id":"NOK"}]},)"
         R"({"id":"TENOR","values":[{"id":"SP"}]}],)"
         R"("observation":[{"id":"TIME_PERIOD","values":[{"id":"2026-12-10"},{"id":"2026-12-11"}]}]},)"
         R"("attributes":{"dataSet":[],"series":[)"
         R"({"id":"DECIMALS","values":[{"id":"4"}]},)"
         R"({"id":"CALCULATED","values":[{"id":"false"}]},)"
         R"({"id":"UNIT_MULT","values":[{"id":"0"},{"id":"2"},{"id":"30"}]},)"
         R"({"id":"COLLECTION","values":[{"id":"C"}]}]}}}})";
}

// One series: currency index, UNIT_MULT index, observation index and value.
inline std::string sdmx_series(const std::string& key, int mult, const std::string& obs_key,
                               const std::string& value) {
  // The attribute indices follow the order DECIMALS, CALCULATED, UNIT_MULT, COLLECTION, so mult
  // picks among UNIT_MULT's "0", "2" and "30"; obs_key "1" is the second TIME_PERIOD value.
  return "\"" + key + "\":{\"attributes\":[0,0," + std::to_string(mult) +
         ",0],\"observations\":{\"" + obs_key + "\":[\"" + value + "\"]}}";
}
