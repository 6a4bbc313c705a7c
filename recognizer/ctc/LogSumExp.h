#pragma once

// The CTC search works in natural-log probabilities, single precision.

// The lowest finite float: every fresh log probability starts here, and any
// value at or below it counts as zero probability.
constexpr float kLogZero = -3.4028235e38f;

// log(exp a + exp b), with log zero as the identity on either side.
float LogSumExp(float a, float b);
