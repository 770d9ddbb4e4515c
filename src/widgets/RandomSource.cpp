/*
 * Supplies the default random source and scales its draws to a range.
 */
#include "RandomSource.h"

#include <QRandomGenerator>

RandomSource or_process_random_source(RandomSource random)
{
    if (random)
        return random;
    return [] { return QRandomGenerator::global()->generateDouble(); };
}

double draw_uniform(const RandomSource &random, double low, double high)
{
    // A draw of 0.25 between 2 and 6 gives 3.
    return low + (high - low) * random();
}
