/*
 * Answers each model-capability query by looking up the numeric model code in that capability's
 * fixed set. Any code not in the set reports false.
 */
#include "protocol/RcxTypes.h"

#include <algorithm>
#include <initializer_list>

namespace {

bool IsOneOf(uint16_t model, std::initializer_list<uint16_t> models) {
  return std::find(models.begin(), models.end(), model) != models.end();
}

}  // namespace

bool ModelSupportsHolter(uint16_t model) {
  return IsOneOf(model, {134, 135, 140, 160, 170});
}

bool ModelSupportsSaveParams(uint16_t model) {
  return IsOneOf(model, {120, 121, 122, 133, 134, 135, 140, 160, 170});
}

bool ModelSupportsCompressEcg(uint16_t model) {
  return IsOneOf(model, {122, 134, 135, 140, 160, 170});
}
