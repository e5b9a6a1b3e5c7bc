#pragma once
// Sensor linearisation: a thermocouple voltage (mV) or a resistance (ohm) to a
// temperature in degrees Celsius and back, for eight sensor kinds:
//   1 thermocouple T, 2 K, 3 J, 7 S, 8 R (ITS-90 reference and inverse
//   functions), 4 Pt100 (Callendar-Van Dusen, IEC 60751), 5 NTC of about
//   5 kohm and 6 NTC of about 10 kohm at 25 degrees C.
// Each direction checks its input against the sensor's range (0 outside it) and
// rounds: temperatures to 3 decimals, signals to 5.
#include <cstdint>

namespace foundation {

enum SensorCode : std::int32_t {
    kSensorThermocoupleT = 1,
    kSensorThermocoupleK = 2,
    kSensorThermocoupleJ = 3,
    kSensorPt100 = 4,
    kSensorNtc5k = 5,
    kSensorNtc10k = 6,
    kSensorThermocoupleS = 7,
    kSensorThermocoupleR = 8,
};

// Signal to degrees C; 0 outside the code's signal range; a code outside 1..8
// gives the signal back unchanged.
double ConvertSensorToCelsius(std::int32_t code, double signal);
// Degrees C to signal; 0 outside the code's temperature range; a code outside
// 1..8 gives the temperature back unchanged.
double ConvertCelsiusToSensor(std::int32_t code, double celsius);

// low <= x <= high (false for NaN).
bool InClosedRange(double low, double high, double x);

}  // namespace foundation
