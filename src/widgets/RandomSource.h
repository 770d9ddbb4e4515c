#pragma once

#include <functional>

// A source of numbers drawn uniformly from [0, 1). The animations take one so that a test can
// replay a chosen sequence; the launcher itself uses the process's pseudo-random generator,
// which it never seeds, so every run looks different.
using RandomSource = std::function<double()>;

// `random`, or when it is empty the process-wide generator, seeded by the system (never by the
// launcher): the one place that chooses the default.
RandomSource or_process_random_source(RandomSource random);

// A number drawn uniformly between low and high.
double draw_uniform(const RandomSource &random, double low, double high);
