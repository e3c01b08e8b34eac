// Analyze 7.5 files: a 348-byte header file (".hdr") beside a raw data file
// (".img") that holds the voxels with no header. Written in the machine's
// byte order; read in either byte order.
#ifndef VARO_COMMON_ANALYZE_H
#define VARO_COMMON_ANALYZE_H

#include <Common/Image.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>

// The header in the published layout: header key, image dimension and data
// history.
struct AnalyzeHeader {
    // header key
    int32_t sizeof_hdr;
    char data_type[10];
    char db_name[18];
    int32_t extents;
    int16_t session_error;
    char regular;
    char hkey_un0;
    // image dimension
    int16_t dim[8];
    char reserved[14];  // vox_units, cal_units, unused1
    int16_t datatype;
    int16_t bitpix;
    int16_t dim_un0;
    float pixdim[8];
    float vox_offset;
    float funused1;
    float funused2;
    float funused3;
    float cal_max;
    float cal_min;
    float compressed;
    float verified;
    int32_t glmax;
    int32_t glmin;
    // data history
    char descrip[80];
    char aux_file[24];
    char orient;
    char originator[10];
    char generated[10];
    char scannum[10];
    char patient_id[10];
    char exp_date[10];
    char exp_time[10];
    char hist_un0[3];
    int32_t views;
    int32_t vols_added;
    int32_t start_field;
    int32_t field_skip;
    int32_t omax;
    int32_t omin;
    int32_t smax;
    int32_t smin;
};

static_assert(sizeof(AnalyzeHeader) == 348, "Analyze header is 348 bytes");
static_assert(offsetof(AnalyzeHeader, extents) == 32, "extents");
static_assert(offsetof(AnalyzeHeader, session_error) == 36, "session_error");
static_assert(offsetof(AnalyzeHeader, regular) == 38, "regular");
static_assert(offsetof(AnalyzeHeader, dim) == 40, "dim");
static_assert(offsetof(AnalyzeHeader, reserved) == 56, "reserved");
static_assert(offsetof(AnalyzeHeader, datatype) == 70, "datatype");
static_assert(offsetof(AnalyzeHeader, bitpix) == 72, "bitpix");
static_assert(offsetof(AnalyzeHeader, dim_un0) == 74, "dim_un0");
static_assert(offsetof(AnalyzeHeader, pixdim) == 76, "pixdim");
static_assert(offsetof(AnalyzeHeader, vox_offset) == 108, "vox_offset");
static_assert(offsetof(AnalyzeHeader, funused1) == 112, "funused1");
static_assert(offsetof(AnalyzeHeader, cal_max) == 124, "cal_max");
static_assert(offsetof(AnalyzeHeader, compressed) == 132, "compressed");
static_assert(offsetof(AnalyzeHeader, glmax) == 140, "glmax");
static_assert(offsetof(AnalyzeHeader, glmin) == 144, "glmin");
static_assert(offsetof(AnalyzeHeader, descrip) == 148, "descrip");
static_assert(offsetof(AnalyzeHeader, orient) == 252, "orient");
static_assert(offsetof(AnalyzeHeader, hist_un0) == 313, "hist_un0");
static_assert(offsetof(AnalyzeHeader, views) == 316, "views");
static_assert(offsetof(AnalyzeHeader, smin) == 344, "smin");

// Datatype codes of the three voxel types the format is used with here.
constexpr int16_t ANALYZE_DT_UNSIGNED_CHAR = 2;
constexpr int16_t ANALYZE_DT_SIGNED_SHORT = 4;
constexpr int16_t ANALYZE_DT_FLOAT = 16;

// Writes baseName + ".hdr" and baseName + ".img". 0 on success, 1 or more on
// failure: a voxel type other than unsigned char, short and float, several
// channels or an extent above 32767 are refused before any file is created.
// Both files are replaced through VARO::fileformat::ReplacingFiles: written
// beside their final names and renamed into place (the data file first) only
// once both are whole. A save that fails leaves the pair it was to replace
// byte for byte (a rename that fails after the other one succeeded puts that
// file back). VARO::lastSaveFailure names the file and the reason of a
// failure. Symbolic links at the names are followed and stay; through a link
// to the header, the data file is the one beside the file the link leads to,
// named after it. Replaced files keep their permissions.
int writeAnalyzeImage(const wchar_t* baseName, VARO::Image* image);
// The same for an 8-bit (UTF-8) base name.
int writeAnalyzeImage(const char* baseName, VARO::Image* image);

// Writes the header and the voxels to the two streams; 0 when written, 1 when
// the volume is refused (nothing is written then).
int writeAnalyzeStreams(std::ostream& header, std::ostream& data, VARO::Image* image);

// Reads a header file and the data file whose path is the header's with its
// last three characters replaced by "img". A new one-channel volume that the
// caller owns, or null.
VARO::Image* readAnalyzeImage(const char* headerPath);
VARO::Image* readAnalyzeImage(const wchar_t* headerPath);

// Reverses in place the byte order of the header's numeric fields (those of
// the header key and the image dimension; funused3 and the data history
// keep their bytes).
void swapAnalyzeHeader(AnalyzeHeader* header);

#endif
