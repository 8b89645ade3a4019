# Every external library the engine calls, collected behind one interface target.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(TBB REQUIRED)
find_package(OpenCV REQUIRED COMPONENTS core imgproc features2d calib3d flann dnn photo)
find_package(ZLIB REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(pugixml REQUIRED)
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)
find_package(OpenCL 1.2 REQUIRED)

pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(MAGICK REQUIRED IMPORTED_TARGET Magick++)
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
pkg_check_modules(LIBEXIF REQUIRED IMPORTED_TARGET libexif)
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw_r)
# Face detection and the 68-point landmark predictor.
pkg_check_modules(DLIB REQUIRED IMPORTED_TARGET dlib-1)

# The package files of ImageMagick and LibRaw ask for -fopenmp, which only their
# own builds need: both libraries already bring their OpenMP runtime. Our code
# uses none, and compiling or linking it with the flag under clang loads a second
# runtime (libomp) that takes over their parallel regions, which can then hang.
foreach(package PkgConfig::MAGICK PkgConfig::LIBRAW)
  foreach(property INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_OPTIONS)
    get_target_property(options ${package} ${property})
    if(options)
      list(REMOVE_ITEM options -fopenmp)
      set_target_properties(${package} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
endforeach()

add_library(vusk_dependencies INTERFACE)
target_link_libraries(vusk_dependencies INTERFACE
  Threads::Threads TBB::tbb ${OpenCV_LIBS} ZLIB::ZLIB Boost::headers
  nlohmann_json::nlohmann_json pugixml::pugixml JPEG::JPEG
  PkgConfig::LCMS2 PkgConfig::EXIV2 PkgConfig::LIBRAW PkgConfig::DLIB OpenCL::OpenCL
  ${CMAKE_DL_LIBS})
# OpenCV's package file gives plain include paths; mark them as system headers
# so their warnings do not drown ours.
target_include_directories(vusk_dependencies SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
