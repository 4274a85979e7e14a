#include "formant_filter_bank.h"

#include "sine_cosine.h"

const float FormantFilterBank::formantTable[vowelCount][sectionCount] = {
    {730, 1090, 2440}, // A
    {660, 1720, 2410}, // AE
    {530, 1840, 2480}, // E
    {260, 3500, 3800}, // EE
    {490, 1350, 1690}, // ER
    {390, 1990, 2550}, // I
    {570, 840, 2410},  // O
    {300, 870, 2440},  // OO
    {440, 1020, 2240}, // U
    {520, 1990, 2550}, // UH
};

namespace {
constexpr float angularFactor = 6.28f; // deliberately not 2*pi: 0x40C8F5C3
constexpr float q = 2.0f;
constexpr double pi = 3.14159265358979323846;
} // namespace

bool FormantFilterBank::tune(std::int16_t vowel, float sampleRate) {
  if (vowel < 1 || vowel > vowelCount) return false;
  if (!std::isfinite(sampleRate) || !(sampleRate > 0.0f)) return false;
  for (int k = 0; k < sectionCount; ++k) setCoefficients(k, tunedCoefficients(formantAngle(vowel, k, sampleRate)));
  clearMemories();
  return true;
}

double FormantFilterBank::formantAngle(std::int16_t vowel, int k, float sampleRate) {
  // Exact product, then the quotient in double precision.
  return static_cast<double>(angularFactor) * formantTable[vowel - 1][k] / sampleRate;
}

FormantFilterBank::SectionCoefficients FormantFilterBank::tunedCoefficients(double w) {
  // At or above Nyquist the section would be unstable.
  if (w >= pi) return {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  return coefficientsFrom(static_cast<float>(correctlyRoundedSine(w)),
                          static_cast<float>(correctlyRoundedCosine(static_cast<float>(w))));
}

FormantFilterBank::SectionCoefficients FormantFilterBank::coefficientsFrom(float sinW, float cosW) {
  const float alpha = static_cast<float>(sinW / (2.0 * q));
  const float bigB0 = static_cast<float>(static_cast<double>(q) * alpha);
  const float bigB1 = 0.0f;
  const float bigB2 = static_cast<float>(static_cast<double>(-q) * alpha);
  const float bigA0 = static_cast<float>(1.0 + alpha);
  const float bigA1 = static_cast<float>(-2.0 * cosW);
  const float bigA2 = static_cast<float>(1.0 - alpha);
  return {static_cast<float>(static_cast<double>(bigB0) / bigA0),
          static_cast<float>(static_cast<double>(bigB1) / bigA0),
          static_cast<float>(static_cast<double>(bigB2) / bigA0),
          static_cast<float>(static_cast<double>(bigA1) / bigA0),
          static_cast<float>(static_cast<double>(bigA2) / bigA0)};
}

void FormantFilterBank::clearNonFiniteMemories() {
  bool finite = true;
  for (int k = 0; k < sectionCount; ++k)
    finite = finite && std::isfinite(x1[k]) && std::isfinite(x2[k]) && std::isfinite(y1[k]) &&
             std::isfinite(y2[k]);
  if (!finite) clearMemories();
}
