#pragma once

// Degrees to radians and back, exactly as the factors below give them.
inline double zrDeg2Rad(double degrees)
{
    return degrees * 0.017453292519943295;
}

inline double zrRad2Deg(double radians)
{
    return radians * 57.29577951308232;
}
