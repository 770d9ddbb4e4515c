#include "RandomSource.h"

#include <QRandomGenerator>

RandomSource process_random_source()
{
    return [] { return QRandomGenerator::global()->generateDouble(); };
}

double draw_uniform(const RandomSource &random, double low, double high)
{
    return low + (high - low) * random();
}
