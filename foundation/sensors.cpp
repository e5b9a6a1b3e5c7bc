/*
 * Converts a sensor signal to degrees C and back. Each public function checks the code, checks its
 * input against that code's row of kRanges, and sends the work to one of three kinds of helper:
 * piecewise polynomial tables for thermocouples, the root of a quadratic for Pt100, or cubic fits
 * in log space for NTC. It then rounds the result. All tables and constants are constexpr and no
 * state is shared, so calls may run in any order.
 */
#include "foundation/sensors.h"

#include <cmath>
#include <cstddef>

#include "foundation/tolerant_number.h"

namespace foundation {

namespace {

// One piece of a piecewise polynomial: coefficient i multiplies the i-th power
// of the input. A piece applies from `low` to `high`, both inclusive; the first
// piece that contains the input is used, so a boundary belongs to the lower one.
struct Piece {
    double low;
    double high;
    // Number of coefficients in use, at most 15; entries of c past count are ignored.
    std::size_t count;
    double c[15];
};

double evaluate(const Piece& piece, double x) {
    double sum = 0.0;
    // Horner's rule from the highest coefficient down, e.g. count 3, c = {1, 2, 3}, x = 2: sum
    // goes 3, 3*2+2 = 8, 8*2+1 = 17 = 1 + 2*2 + 3*4. A count of 0 gives 0.
    for (std::size_t i = piece.count; i-- > 0;) sum = sum * x + piece.c[i];
    return sum;
}

// ITS-90 thermocouple reference functions (EMF in mV of the temperature in
// degrees C) and their approximate inverses (temperature of the EMF), as
// published by NIST (Monograph 175).

constexpr Piece kTypeTForward[] = {
    {-270.0, 0.0, 15,
     {0.000000000000E+00, 0.387481063640E-01, 0.441944343470E-04, 0.118443231050E-06,
      0.200329735540E-07, 0.901380195590E-09, 0.226511565930E-10, 0.360711542050E-12,
      0.384939398830E-14, 0.282135219250E-16, 0.142515947790E-18, 0.487686622860E-21,
      0.107955392700E-23, 0.139450270620E-26, 0.797951539270E-30}},
    {0.0, 400.0, 9,
     {0.000000000000E+00, 0.387481063640E-01, 0.332922278800E-04, 0.206182434040E-06,
      -0.218822568460E-08, 0.109968809280E-10, -0.308157587720E-13, 0.454791352900E-16,
      -0.275129016730E-19}},
};
// Inverse tables take millivolts and give degrees C; an input of exactly 0.0 mV falls in the first
// piece, because that piece is listed first.
constexpr Piece kTypeTInverse[] = {
    {-5.603, 0.0, 8,
     {0.0000000E+00, 2.5949192E+01, -2.1316967E-01, 7.9018692E-01, 4.2527777E-01,
      1.3304473E-01, 2.0241446E-02, 1.2668171E-03}},
    {0.0, 20.872, 7,
     {0.000000E+00, 2.592800E+01, -7.602961E-01, 4.637791E-02, -2.165394E-03, 6.048144E-05,
      -7.293422E-07}},
};

// These polynomials alone are not the whole type K function above 0 degrees C;
// ConvertCelsiusToSensor adds the exponential term to them.
constexpr Piece kTypeKForward[] = {
    {-270.0, 0.0, 11,
     {0.000000000000E+00, 0.394501280250E-01, 0.236223735980E-04, -0.328589067840E-06,
      -0.499048287770E-08, -0.675090591730E-10, -0.574103274280E-12, -0.310888728940E-14,
      -0.104516093650E-16, -0.198892668780E-19, -0.163226974860E-22}},
    {0.0, 1372.0, 10,
     {-0.176004136860E-01, 0.389212049750E-01, 0.185587700320E-04, -0.994575928740E-07,
      0.318409457190E-09, -0.560728448890E-12, 0.560750590590E-15, -0.320207200030E-18,
      0.971511471520E-22, -0.121047212750E-25}},
};
// The exponential term a0 exp(a1 (t - a2)^2) of type K above 0 degrees C.
constexpr double kTypeKExpA0 = 0.118597600000E+00;
constexpr double kTypeKExpA1 = -0.118343200000E-03;
constexpr double kTypeKExpA2 = 0.126968600000E+03;
// The shared boundaries 0.0 and 20.644 mV both go to the lower piece, because pieces are scanned
// in order.
constexpr Piece kTypeKInverse[] = {
    {-5.891, 0.0, 9,
     {0.0000000E+00, 2.5173462E+01, -1.1662878E+00, -1.0833638E+00, -8.9773540E-01,
      -3.7342377E-01, -8.6632643E-02, -1.0450598E-02, -5.1920577E-04}},
    {0.0, 20.644, 10,
     {0.000000E+00, 2.508355E+01, 7.860106E-02, -2.503131E-01, 8.315270E-02, -1.228034E-02,
      9.804036E-04, -4.413030E-05, 1.057734E-06, -1.052755E-08}},
    {20.644, 54.886, 7,
     {-1.318058E+02, 4.830222E+01, -1.646031E+00, 5.464731E-02, -9.650715E-04, 8.802193E-06,
      -3.110810E-08}},
};

// At exactly 760 degrees C the first piece is used, not the second.
constexpr Piece kTypeJForward[] = {
    {-210.0, 760.0, 9,
     {0.000000000000E+00, 0.503811878150E-01, 0.304758369300E-04, -0.856810657200E-07,
      0.132281952950E-09, -0.170529583370E-12, 0.209480906970E-15, -0.125383953360E-18,
      0.156317256970E-22}},
    {760.0, 1200.0, 6,
     {0.296456256810E+03, -0.149761277860E+01, 0.317871039240E-02, -0.318476867010E-05,
      0.157208190040E-08, -0.306913690560E-12}},
};
constexpr Piece kTypeJInverse[] = {
    {-8.095, 0.0, 9,
     {0.0000000E+00, 1.9528268E+01, -1.2286185E+00, -1.0752178E+00, -5.9086933E-01,
      -1.7256713E-01, -2.8131513E-02, -2.3963370E-03, -8.3823321E-05}},
    {0.0, 42.919, 8,
     {0.000000E+00, 1.978425E+01, -2.001204E-01, 1.036969E-02, -2.549687E-04, 3.585153E-06,
      -5.344285E-08, 5.099890E-10}},
    {42.919, 69.553, 6,
     {-3.11358187E+03, 3.00543684E+02, -9.94773230E+00, 1.70276630E-01, -1.43033468E-03,
      4.73886084E-06}},
};

constexpr Piece kTypeSForward[] = {
    {-50.0, 1064.18, 9,
     {0.000000000000E+00, 0.540313308631E-02, 0.125934289740E-04, -0.232477968689E-07,
      0.322028823036E-10, -0.331465196389E-13, 0.255744251786E-16, -0.125068871393E-19,
      0.271443176145E-23}},
    {1064.18, 1664.5, 5,
     {0.132900444085E+01, 0.334509311344E-02, 0.654805192818E-05, -0.164856259209E-08,
      0.129989605174E-13}},
    {1664.5, 1768.1, 5,
     {0.146628232636E+03, -0.258430516752E+00, 0.163693574641E-03, -0.330439046987E-07,
      -0.943223690612E-14}},
};
// The first piece starts at the low end of code 7's signal range and the last piece ends at its
// high end, so every checked signal finds a piece.
constexpr Piece kTypeSInverse[] = {
    {-0.235, 1.874, 10,
     {0.00000000E+00, 1.84949460E+02, -8.00504062E+01, 1.02237430E+02, -1.52248592E+02,
      1.88821343E+02, -1.59085941E+02, 8.23027880E+01, -2.34181944E+01, 2.79786260E+00}},
    {1.874, 11.95, 10,
     {1.291507177E+01, 1.466298863E+02, -1.534713402E+01, 3.145945973E+00, -4.163257839E-01,
      3.187963771E-02, -1.291637500E-03, 2.183475087E-05, -1.447379511E-07, 8.211272125E-09}},
    // Overlaps the piece before; reached only above 11.95 mV.
    {10.332, 17.536, 6,
     {-8.087801117E+01, 1.621573104E+02, -8.536869453E+00, 4.719686976E-01, -1.441693666E-02,
      2.081618890E-04}},
    {17.536, 18.693, 5,
     {5.333875126E+04, -1.235892298E+04, 1.092657613E+03, -4.265693686E+01, 6.247205420E-01}},
};

constexpr Piece kTypeRForward[] = {
    {-50.0, 1064.18, 10,
     {0.000000000000E+00, 0.528961729765E-02, 0.139166589782E-04, -0.238855693017E-07,
      0.356916001063E-10, -0.462347666298E-13, 0.500777441034E-16, -0.373105886191E-19,
      0.157716482367E-22, -0.281038625251E-26}},
    {1064.18, 1664.5, 6,
     {0.295157925316E+01, -0.252061251332E-02, 0.159564501865E-04, -0.764085947576E-08,
      0.205305291024E-11, -0.293359668173E-15}},
    {1664.5, 1768.1, 5,
     {0.152232118209E+03, -0.268819888545E+00, 0.171280280471E-03, -0.345895706453E-07,
      -0.934633971046E-14}},
};
constexpr Piece kTypeRInverse[] = {
    {-0.226, 1.923, 11,
     {0.0000000E+00, 1.8891380E+02, -9.3835290E+01, 1.3068619E+02, -2.2703580E+02,
      3.5145659E+02, -3.8953900E+02, 2.8239471E+02, -1.2607281E+02, 3.1353611E+01,
      -3.3187769E+00}},
    {1.923, 13.228, 10,
     {1.334584505E+01, 1.472644573E+02, -1.844024844E+01, 4.031129726E+00, -6.249428360E-01,
      6.468412046E-02, -4.458750426E-03, 1.994710149E-04, -5.313401790E-06, 6.481976217E-08}},
    // Overlaps the piece before; reached only above 13.228 mV.
    {11.361, 19.739, 6,
     {-8.199599416E+01, 1.553962042E+02, -8.342197663E+00, 4.279433549E-01, -1.191577910E-02,
      1.492290091E-04}},
    {19.739, 21.102, 5,
     {3.406177836E+04, -7.023729171E+03, 5.582903813E+02, -1.952394635E+01, 2.560740231E-01}},
};

template <std::size_t N>
double piecewise(const Piece (&pieces)[N], double x) {
    for (const Piece& p : pieces)
        if (InClosedRange(p.low, p.high, x)) return evaluate(p, x);
    // Reached only when no piece contains x, and for NaN, because InClosedRange is false for it;
    // the range checks in the public functions keep valid inputs from getting here.
    return 0.0;
}

// Accepted inputs of each direction, by code 1..8.
struct SensorRanges {
    // Signal limits: mV for thermocouples, ohm for Pt100 and NTC.
    double signalLow, signalHigh;
    double celsiusLow, celsiusHigh;
};
// Indexed by code - 1. For each thermocouple row, the limits equal the outer ends of its forward
// and inverse tables.
constexpr SensorRanges kRanges[8] = {
    {-5.603, 20.872, -270.0, 400.0},   // 1 T
    {-5.891, 54.886, -270.0, 1372.0},  // 2 K
    {-8.095, 69.553, -210.0, 1200.0},  // 3 J
    {18.52, 329.64, -200.0, 650.0},    // 4 Pt100
    {2663.0, 16330.0, 10.0, 40.0},     // 5 NTC 5k
    {5592.0, 29490.0, 10.0, 40.0},     // 6 NTC 10k
    {-0.235, 18.693, -50.0, 1768.1},   // 7 S
    {-0.226, 21.102, -50.0, 1768.1},   // 8 R
};

// Callendar-Van Dusen constants of IEC 60751 for R0 = 100 ohm.
constexpr double kPtA = 3.9083e-3;
constexpr double kPtB = -5.775e-7;
constexpr double kPtC = -4.183e-12;

double pt100ToCelsius(double r) {
    // Root of R = 100 (1 + A t + B t^2); below 0 degrees C the C term is
    // accounted for by a fitted correction of the root.
    double t = 3383.8095238095238095 - 0.086580086580086580086 * std::sqrt(1758480889.0 - 2310000.0 * r);
    // The correction carries a factor t cubed, so it vanishes at 0 degrees C and the two branches
    // meet at 100 ohm.
    if (r < 100.0) t = t + t * t * t * (t - 100.0) * 9.8e-10;
    return t;
}

double celsiusToPt100(double t) {
    if (t >= 0.0) return 100.0 * (1.0 + kPtA * t + kPtB * t * t);
    // The C term is used only below 0 degrees C, which mirrors the branch point in pt100ToCelsius.
    return 100.0 * (1.0 + kPtA * t + kPtB * t * t + kPtC * (t - 100.0) * t * t * t);
}

// Steinhart-Hart style NTC fits (0 degrees C taken as 273.3 K in both directions).
struct NtcCoefficients {
    // Evaluated by cubic with ln R as x; the reciprocal of the result, minus kNtcZeroKelvin, is
    // the temperature.
    double c[4];  // ohm -> degrees C: 1 / T as a cubic of ln R
    // Evaluated by cubic with 1 / (t + kNtcZeroKelvin) as x; exp of the result is the resistance.
    double d[4];  // degrees C -> ohm: ln R as a cubic of 1 / T
};
constexpr NtcCoefficients kNtc5k = {
    {0.0013448028479, 0.00021508270185, 2.4273968795e-6, -7.9393391209e-10},
    {-6.5980416732, 5241.936084, -256367.95482, 11247484.338}};
constexpr NtcCoefficients kNtc10k = {
    {0.0010053098171, 0.00024598236734, -6.6838419927e-7, 1.7691014123e-7},
    {-4.7521788226, 4665.3355188, -126501.3219, -6792317.3725}};
constexpr double kNtcZeroKelvin = 273.3;

// c0 + c1 x + c2 x^2 + c3 x^3 in Horner form.
double cubic(const double (&c)[4], double x) { return ((c[3] * x + c[2]) * x + c[1]) * x + c[0]; }

double ntcToCelsius(const NtcCoefficients& k, double r) {
    // Written as !(r > 0) so that zero, negative values and NaN all return 0 before log is called.
    if (!(r > 0)) return 0.0;
    const double value = 1.0 / cubic(k.c, std::log(r)) - kNtcZeroKelvin;
    // A cubic that comes out as 0 makes the reciprocal infinite; such a value gives 0 instead.
    return std::isfinite(value) ? value : 0.0;
}

double celsiusToNtc(const NtcCoefficients& k, double t) {
    // t = -273.3 would divide by zero, but the range check limits NTC temperatures to 10..40
    // degrees C.
    const double h = 1.0 / (t + kNtcZeroKelvin);
    return std::exp(cubic(k.d, h));
}

}  // namespace

bool InClosedRange(double low, double high, double x) { return low <= x && x <= high; }

double ConvertSensorToCelsius(std::int32_t code, double signal) {
    // This check also guards the kRanges[code - 1] index on the next line.
    if (code < 1 || code > 8) return signal;
    const SensorRanges& range = kRanges[code - 1];
    if (!InClosedRange(range.signalLow, range.signalHigh, signal)) return 0.0;
    double t = 0.0;
    // Every code from 1 to 8 has a case, so the starting value t = 0.0 never survives past the
    // switch.
    switch (code) {
        case kSensorThermocoupleT: t = piecewise(kTypeTInverse, signal); break;
        case kSensorThermocoupleK: t = piecewise(kTypeKInverse, signal); break;
        case kSensorThermocoupleJ: t = piecewise(kTypeJInverse, signal); break;
        case kSensorPt100: t = pt100ToCelsius(signal); break;
        case kSensorNtc5k: t = ntcToCelsius(kNtc5k, signal); break;
        case kSensorNtc10k: t = ntcToCelsius(kNtc10k, signal); break;
        case kSensorThermocoupleS: t = piecewise(kTypeSInverse, signal); break;
        case kSensorThermocoupleR: t = piecewise(kTypeRInverse, signal); break;
    }
    return RoundToDigits(3, t);
}

double ConvertCelsiusToSensor(std::int32_t code, double celsius) {
    if (code < 1 || code > 8) return celsius;
    const SensorRanges& range = kRanges[code - 1];
    if (!InClosedRange(range.celsiusLow, range.celsiusHigh, celsius)) return 0.0;
    double s = 0.0;
    switch (code) {
        case kSensorThermocoupleT: s = piecewise(kTypeTForward, celsius); break;
        case kSensorThermocoupleK:
            s = piecewise(kTypeKForward, celsius);
            // At exactly 0 degrees C the lower piece applies and gives 0 mV, with no exponential
            // added. The upper piece's constant term of -0.0176 mV is used only above 0.
            if (celsius > 0.0) {
                // Example: at 126.9686 degrees C, d is 0 and the full kTypeKExpA0, 0.1185976 mV,
                // is added; farther from that point the term falls off as a Gaussian.
                const double d = celsius - kTypeKExpA2;
                s += kTypeKExpA0 * std::exp(kTypeKExpA1 * d * d);
            }
            break;
        case kSensorThermocoupleJ: s = piecewise(kTypeJForward, celsius); break;
        case kSensorPt100: s = celsiusToPt100(celsius); break;
        case kSensorNtc5k: s = celsiusToNtc(kNtc5k, celsius); break;
        case kSensorNtc10k: s = celsiusToNtc(kNtc10k, celsius); break;
        case kSensorThermocoupleS: s = piecewise(kTypeSForward, celsius); break;
        case kSensorThermocoupleR: s = piecewise(kTypeRForward, celsius); break;
    }
    return RoundToDigits(5, s);
}

}  // namespace foundation
