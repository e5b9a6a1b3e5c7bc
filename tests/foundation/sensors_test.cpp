/*
 * Checks the conversions between degrees Celsius and sensor signal for thermocouples, Pt100 and
 * NTC codes. It compares them against printed reference values, runs each direction back through
 * the other, and probes range edges, NaN and codes without a conversion. Out-of-range or NaN input
 * gives 0.0, and a code with no conversion returns the value unchanged. Results must come back
 * rounded to fixed decimals.
 */
#include "foundation/sensors.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace foundation;

namespace {

// NIST ITS-90 thermocouple tables (EMF in mV, reference junction at 0 degrees C).
struct TableValue {
    // Sensor code that selects the conversion; mV is the table's EMF, itself rounded to 0.001 mV.
    std::int32_t code;
    double celsius;
    double mV;
};

// The K and T rows include -100 degrees, so negative EMF is covered as well as the high ranges.
const TableValue kNistTable[] = {
    {kSensorThermocoupleK, 100, 4.096},   {kSensorThermocoupleK, 1000, 41.276},
    {kSensorThermocoupleK, 500, 20.644},  {kSensorThermocoupleK, -100, -3.554},
    {kSensorThermocoupleJ, 100, 5.269},   {kSensorThermocoupleJ, 500, 27.393},
    {kSensorThermocoupleJ, 1000, 57.953}, {kSensorThermocoupleT, 100, 4.279},
    {kSensorThermocoupleT, 300, 14.862},  {kSensorThermocoupleT, -100, -3.379},
    {kSensorThermocoupleS, 1000, 9.587},  {kSensorThermocoupleS, 1500, 15.582},
    {kSensorThermocoupleS, 100, 0.646},   {kSensorThermocoupleR, 1000, 10.506},
    {kSensorThermocoupleR, 1500, 17.451}, {kSensorThermocoupleR, 100, 0.647},
};

TEST(Sensors, ThermocouplesAgainstNistTables) {
    for (const auto& v : kNistTable) {
        // The loop gives no row identity on failure, so the code and temperature are attached to
        // every expectation inside it.
        SCOPED_TRACE(testing::Message() << "code " << v.code << " at " << v.celsius);
        // The tables print the EMF to the microvolt.
        EXPECT_NEAR(ConvertCelsiusToSensor(v.code, v.celsius), v.mV, 0.0005);
        // The inverse functions are within a few hundredths of a degree, plus the
        // table's rounding of the EMF (under 0.03 degrees at these slopes).
        EXPECT_NEAR(ConvertSensorToCelsius(v.code, v.mV), v.celsius, 0.09);
    }
    // EXPECT_EQ demands exactly 0.0 both ways, not just a near value, at the reference junction
    // temperature.
    EXPECT_EQ(ConvertCelsiusToSensor(kSensorThermocoupleK, 0), 0.0);
    EXPECT_EQ(ConvertSensorToCelsius(kSensorThermocoupleK, 0), 0.0);
}

// Middles of each piece of the inverse and reference functions: through both
// directions the temperature comes back within the inverse functions' error.
struct RoundTrip {
    std::int32_t code;
    // A signal in the sensor's own unit when isSignal is true, otherwise a temperature in degrees
    // C.
    double value;
    bool isSignal;
};

TEST(Sensors, RoundTripsAtEachSubRangeMiddle) {
    // Signal entries sit halfway between the bounds of one piece, or between 0 and a bound, e.g. K
    // (20.644 + 54.886) / 2 = 37.765 mV.
    const RoundTrip middles[] = {
        // Inverse pieces (mV).
        {kSensorThermocoupleT, -5.603 / 2, true}, {kSensorThermocoupleT, 20.872 / 2, true},
        {kSensorThermocoupleK, -5.891 / 2, true}, {kSensorThermocoupleK, 20.644 / 2, true},
        {kSensorThermocoupleK, (20.644 + 54.886) / 2, true},
        {kSensorThermocoupleJ, -8.095 / 2, true}, {kSensorThermocoupleJ, 42.919 / 2, true},
        {kSensorThermocoupleJ, (42.919 + 69.553) / 2, true},
        {kSensorThermocoupleS, (-0.235 + 1.874) / 2, true},
        {kSensorThermocoupleS, (1.874 + 11.95) / 2, true},
        {kSensorThermocoupleS, (11.95 + 17.536) / 2, true},
        {kSensorThermocoupleS, (17.536 + 18.693) / 2, true},
        {kSensorThermocoupleR, (-0.226 + 1.923) / 2, true},
        {kSensorThermocoupleR, (1.923 + 13.228) / 2, true},
        {kSensorThermocoupleR, (13.228 + 19.739) / 2, true},
        {kSensorThermocoupleR, (19.739 + 21.102) / 2, true},
        {kSensorPt100, (18.52 + 100) / 2, true}, {kSensorPt100, (100 + 329.64) / 2, true},
        {kSensorNtc5k, (2663 + 16330) / 2.0, true}, {kSensorNtc10k, (5592 + 29490) / 2.0, true},
        // Reference pieces (degrees C).
        {kSensorThermocoupleT, -135, false}, {kSensorThermocoupleT, 200, false},
        {kSensorThermocoupleK, -135, false}, {kSensorThermocoupleK, 686, false},
        {kSensorThermocoupleJ, 275, false}, {kSensorThermocoupleJ, 980, false},
        {kSensorThermocoupleS, 507.09, false}, {kSensorThermocoupleS, 1364.34, false},
        {kSensorThermocoupleS, 1716.3, false}, {kSensorThermocoupleR, 507.09, false},
        {kSensorThermocoupleR, 1364.34, false}, {kSensorThermocoupleR, 1716.3, false},
        {kSensorPt100, -100, false}, {kSensorPt100, 325, false},
        {kSensorNtc5k, 25, false}, {kSensorNtc10k, 25, false},
    };
    for (const auto& m : middles) {
        SCOPED_TRACE(testing::Message() << "code " << m.code << " value " << m.value);
        if (m.isSignal) {
            const double t = ConvertSensorToCelsius(m.code, m.value);
            // Signal change per degree, taken over a 1-degree span around t, so a signal error
            // divided by it reads in degrees.
            const double slope = (ConvertCelsiusToSensor(m.code, t + 0.5) -
                                  ConvertCelsiusToSensor(m.code, t - 0.5));
            const double back = ConvertCelsiusToSensor(m.code, t);
            // Dividing by the slope lets one 0.07-degree tolerance cover mV, Pt100 and NTC units
            // alike.
            EXPECT_NEAR((back - m.value) / slope, 0.0, 0.07);
        } else {
            // Reference direction: temperature to signal, then back to temperature.
            const double s = ConvertCelsiusToSensor(m.code, m.value);
            EXPECT_NEAR(ConvertSensorToCelsius(m.code, s), m.value, 0.07);
        }
    }
}

TEST(Sensors, Pt100AgainstIec60751) {
    // Pt100 reads 100 at 0 degrees; EXPECT_DOUBLE_EQ allows only a few units in the last place.
    EXPECT_DOUBLE_EQ(ConvertSensorToCelsius(kSensorPt100, 100), 0.0);
    EXPECT_DOUBLE_EQ(ConvertSensorToCelsius(kSensorPt100, 138.5055), 100.0);
    EXPECT_NEAR(ConvertSensorToCelsius(kSensorPt100, 18.52008), -199.966, 0.0015);
    EXPECT_DOUBLE_EQ(ConvertCelsiusToSensor(kSensorPt100, 0), 100.0);
    EXPECT_DOUBLE_EQ(ConvertCelsiusToSensor(kSensorPt100, 100), 138.5055);
    EXPECT_NEAR(ConvertCelsiusToSensor(kSensorPt100, 650), 329.6401, 1e-4);
    // IEC 60751 table values below zero use the C term.
    EXPECT_NEAR(ConvertCelsiusToSensor(kSensorPt100, -100), 60.2558, 1e-4);
    EXPECT_NEAR(ConvertCelsiusToSensor(kSensorPt100, -200), 18.5201, 1e-4);
    EXPECT_NEAR(ConvertCelsiusToSensor(kSensorPt100, 200), 175.8560, 1e-4);
    // 17 and 330 lie just outside the 18.52 to 329.64 span the other Pt100 checks use, so both
    // give 0.0.
    EXPECT_EQ(ConvertSensorToCelsius(kSensorPt100, 17), 0.0);
    EXPECT_EQ(ConvertSensorToCelsius(kSensorPt100, 330), 0.0);
}

TEST(Sensors, NtcAndRanges) {
    // The NTC 5k value at 25 degrees is 5000.54, not exactly 5000, and the inverse must land
    // within 0.0015 degrees of 25.
    EXPECT_NEAR(ConvertCelsiusToSensor(kSensorNtc5k, 25), 5000.54, 0.01);
    EXPECT_NEAR(ConvertSensorToCelsius(kSensorNtc5k, 5000.54), 25.0, 0.0015);
    EXPECT_NEAR(ConvertCelsiusToSensor(kSensorNtc10k, 25), 9996.95, 0.01);
    // 9 and 41 degrees fall outside the span Ntc5k accepts, so the result is 0.0.
    EXPECT_EQ(ConvertCelsiusToSensor(kSensorNtc5k, 9), 0.0);
    EXPECT_EQ(ConvertCelsiusToSensor(kSensorNtc5k, 41), 0.0);
    // Codes 9 and 0 select no conversion, so the value comes back as given, negative included.
    EXPECT_EQ(ConvertSensorToCelsius(9, 12.5), 12.5);
    EXPECT_EQ(ConvertCelsiusToSensor(0, -3.0), -3.0);
    // 54.887 mV is one microvolt past the top bound of 54.886 used for K above, so it gives 0.0.
    EXPECT_EQ(ConvertSensorToCelsius(kSensorThermocoupleK, 54.887), 0.0);
    EXPECT_EQ(ConvertCelsiusToSensor(kSensorThermocoupleT, 400.5), 0.0);
    EXPECT_EQ(ConvertSensorToCelsius(kSensorThermocoupleJ, std::nan("")), 0.0);
    // NaN fails every comparison and is therefore out of range; the closed range includes its
    // endpoint 1.
    EXPECT_FALSE(InClosedRange(0, 1, std::nan("")));
    EXPECT_TRUE(InClosedRange(0, 1, 1));
    // Results are rounded: 3 decimals for temperatures, 5 for signals.
    const double t = ConvertSensorToCelsius(kSensorThermocoupleK, 12.3456);
    // Rounding to 3 decimals leaves the value unchanged only if it was already rounded that way.
    EXPECT_DOUBLE_EQ(t, std::round(t * 1000) / 1000);
    const double s = ConvertCelsiusToSensor(kSensorThermocoupleK, 123.456);
    EXPECT_DOUBLE_EQ(s, std::round(s * 100000) / 100000);
}

}  // namespace
