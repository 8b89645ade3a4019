// Every camera the built-in noise table holds, in byte order of the names:
// the table is generated from the noise-profile database kept to these
// cameras, so a camera the database adds joins only when it is listed here.
#include "raw/NoiseProfileTable.h"

namespace vusk {

// Hands out the fixed list of cameras that decides which database entries reach the built-in noise
// table. The names are compile-time constants in static storage, so the returned reference stays
// valid and can be read from several threads. Each name has to equal the database's maker, one
// blank and the model byte for byte, because the generator looks it up as an exact map key and
// reports failure when it finds none. The count constant in the header has to move with the list:
// one name too many does not compile, while one too few leaves a null pointer in the last slot.
const std::array<const char*, kNoiseProfileCameraCount>& noiseProfileCameraNames() {
    // clang-format off
    static constexpr std::array<const char*, kNoiseProfileCameraCount> kNames = {
        "Canon EOS 1000D", "Canon EOS 100D", "Canon EOS 1100D", "Canon EOS 1200D", "Canon EOS 1300D",
        "Canon EOS 200D", "Canon EOS 20D", "Canon EOS 30D", "Canon EOS 350D", "Canon EOS 400D", "Canon EOS 40D",
        "Canon EOS 450D", "Canon EOS 500D", "Canon EOS 50D", "Canon EOS 550D", "Canon EOS 5D",
        "Canon EOS 5D Mark II", "Canon EOS 5D Mark III", "Canon EOS 5D Mark IV", "Canon EOS 5DS", "Canon EOS 5DS R",
        "Canon EOS 600D", "Canon EOS 60D", "Canon EOS 650D", "Canon EOS 6D", "Canon EOS 6D Mark II",
        "Canon EOS 700D", "Canon EOS 70D", "Canon EOS 750D", "Canon EOS 760D", "Canon EOS 77D", "Canon EOS 7D",
        "Canon EOS 7D Mark II", "Canon EOS 80D", "Canon EOS M", "Canon EOS M100", "Canon EOS M3", "Canon EOS M5",
        "Canon EOS M6", "Canon EOS-1D Mark II", "Canon EOS-1D Mark III", "Canon EOS-1D Mark IV", "Canon EOS-1D X",
        "Canon EOS-1Ds Mark II", "Canon PowerShot G1 X Mark II", "Canon PowerShot G1 X Mark III",
        "Canon PowerShot G10", "Canon PowerShot G11", "Canon PowerShot G12", "Canon PowerShot G15",
        "Canon PowerShot G16", "Canon PowerShot G3 X", "Canon PowerShot G7 X", "Canon PowerShot G7 X Mark II",
        "Canon PowerShot G9", "Canon PowerShot G9 X", "Canon PowerShot G9 X Mark II", "Canon PowerShot S100",
        "Canon PowerShot S120", "Canon PowerShot S90", "Canon PowerShot S95", "Canon PowerShot SX100 IS",
        "Canon PowerShot SX50 HS", "Canon PowerShot SX510 HS", "Canon PowerShot SX60 HS",
        "Fujifilm FinePix HS50EXR", "Fujifilm FinePix X10", "Fujifilm FinePix X100", "Fujifilm X-E1",
        "Fujifilm X-E2", "Fujifilm X-M1", "Fujifilm X-Pro1", "Fujifilm X-Pro2", "Fujifilm X-T1", "Fujifilm X-T10",
        "Fujifilm X-T2", "Fujifilm X-T20", "Fujifilm X100F", "Fujifilm X100S", "Fujifilm X100T", "Fujifilm X20",
        "Fujifilm X30", "Fujifilm X70", "LGE Nexus 5", "LGE Nexus 5X", "Leica X2", "Minolta Dynax 5D", "Nikon 1 J1",
        "Nikon 1 J2", "Nikon 1 J5", "Nikon 1 S1", "Nikon 1 V1", "Nikon 1 V2", "Nikon 1 V3", "Nikon Coolpix A",
        "Nikon Coolpix P330", "Nikon Coolpix P7100", "Nikon Coolpix P7700", "Nikon D200", "Nikon D2X", "Nikon D300",
        "Nikon D3000", "Nikon D300S", "Nikon D3100", "Nikon D3200", "Nikon D3300", "Nikon D3400", "Nikon D4",
        "Nikon D40", "Nikon D5", "Nikon D50", "Nikon D500", "Nikon D5000", "Nikon D5100", "Nikon D5200",
        "Nikon D5300", "Nikon D5500", "Nikon D60", "Nikon D600", "Nikon D610", "Nikon D700", "Nikon D7000",
        "Nikon D7100", "Nikon D7200", "Nikon D750", "Nikon D7500", "Nikon D80", "Nikon D800", "Nikon D800E",
        "Nikon D810", "Nikon D850", "Nikon D90", "Olympus E-1", "Olympus E-3", "Olympus E-30", "Olympus E-400",
        "Olympus E-420", "Olympus E-520", "Olympus E-600", "Olympus E-620", "Olympus E-M1", "Olympus E-M10",
        "Olympus E-M10 Mark II", "Olympus E-M1MarkII", "Olympus E-M5", "Olympus E-M5 Mark II", "Olympus E-P2",
        "Olympus E-P3", "Olympus E-P5", "Olympus E-PL1", "Olympus E-PL2", "Olympus E-PL3", "Olympus E-PL5",
        "Olympus E-PL6", "Olympus E-PL7", "Olympus E-PM1", "Olympus E-PM2", "Olympus PEN-F", "Olympus TG-4",
        "Olympus XZ-1", "Olympus XZ-2", "Panasonic DC-G9", "Panasonic DMC-FZ1000", "Panasonic DMC-FZ18",
        "Panasonic DMC-FZ200", "Panasonic DMC-FZ300", "Panasonic DMC-G10", "Panasonic DMC-G2", "Panasonic DMC-G3",
        "Panasonic DMC-G5", "Panasonic DMC-G6", "Panasonic DMC-G7", "Panasonic DMC-G8", "Panasonic DMC-GF1",
        "Panasonic DMC-GF3", "Panasonic DMC-GF6", "Panasonic DMC-GF7", "Panasonic DMC-GH2", "Panasonic DMC-GH3",
        "Panasonic DMC-GH4", "Panasonic DMC-GM1", "Panasonic DMC-GM5", "Panasonic DMC-GX1", "Panasonic DMC-GX7",
        "Panasonic DMC-GX8", "Panasonic DMC-GX85", "Panasonic DMC-LF1", "Panasonic DMC-LX100", "Panasonic DMC-LX15",
        "Panasonic DMC-LX5", "Panasonic DMC-LX7", "Panasonic DMC-TZ100", "Panasonic DMC-TZ71", "Pentax *ist DL",
        "Pentax K-1", "Pentax K-3", "Pentax K-3 II", "Pentax K-30", "Pentax K-5", "Pentax K-5 II",
        "Pentax K-5 II s", "Pentax K-50", "Pentax K-7", "Pentax K-70", "Pentax K-S1", "Pentax K-S2", "Pentax K-m",
        "Pentax K-r", "Pentax K-x", "Pentax K100D", "Pentax K100D Super", "Pentax K10D", "Pentax K110D",
        "Pentax K200D", "Pentax K20D", "Ricoh GR", "Samsung NX10", "Samsung NX100", "Samsung WB2000",
        "Sony DSC-RX1", "Sony DSC-RX10", "Sony DSC-RX100", "Sony DSC-RX100M2", "Sony DSC-RX100M3",
        "Sony DSC-RX100M4", "Sony DSC-RX100M5", "Sony DSC-RX10M2", "Sony DSLR-A200", "Sony DSLR-A230",
        "Sony DSLR-A350", "Sony DSLR-A550", "Sony DSLR-A580", "Sony DSLR-A700", "Sony DSLR-A850", "Sony DSLR-A900",
        "Sony ILCA-68", "Sony ILCA-77M2", "Sony ILCE-5000", "Sony ILCE-5100", "Sony ILCE-6000", "Sony ILCE-6300",
        "Sony ILCE-6500", "Sony ILCE-7", "Sony ILCE-7M2", "Sony ILCE-7M3", "Sony ILCE-7R", "Sony ILCE-7RM2",
        "Sony ILCE-7RM3", "Sony ILCE-7S", "Sony NEX-3", "Sony NEX-5", "Sony NEX-5N", "Sony NEX-5R", "Sony NEX-6",
        "Sony NEX-7", "Sony NEX-C3", "Sony SLT-A37", "Sony SLT-A55", "Sony SLT-A57", "Sony SLT-A58", "Sony SLT-A65",
        "Sony SLT-A77", "Sony SLT-A99", "YI TECHNOLOGY M1",
    };
    // clang-format on
    return kNames;
}

}  // namespace vusk
