/*
 * Finds out whether cairo can write a PDF with a given font by trying it in a separate process.
 * The parent side puts the font in a memory file and starts the program with fontTrialArg; the
 * child side, runFontTrial, reads it back from standard input and draws one letter. Only the exit
 * status comes back, and a run that fails to give status 0 counts as a refusal.
 */
#include "textpdf/fonttrial.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd.h"
#include "base/process.h"
#include "textpdf/writer.h"

#include "base/units.h"

namespace tarvelo {

namespace {

// Reports success for each block so that cairo carries on; the PDF's bytes are not needed.
cairo_status_t discard(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

bool trial(const std::string& font) {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) ||
        FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(font.data()), static_cast<FT_Long>(font.size()), 0,
                           &face))
        return false;
    cairo_font_face_t* ff = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(discard, nullptr, a4Width, a4Height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, ff);
    cairo_set_font_size(cr, 10);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, "a", &ext);
    cairo_move_to(cr, pointsPerInch, pointsPerInch);
    cairo_show_text(cr, "a");
    cairo_show_page(cr);
    // Cairo embeds the font subset while finishing the surface, so the statuses are read only
    // after this.
    cairo_surface_finish(surface);
    // Cairo objects keep their first error, so one look at the end covers the calls above.
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
           cairo_font_face_status(ff) == CAIRO_STATUS_SUCCESS;
}

// The font as an anonymous in-memory file to hand over as standard input:
// unlike a pipe, nothing blocks on it or breaks when the trial dies early.
uniqueFd memoryFile(const std::string& bytes) {
    uniqueFd fd(memfd_create("font", MFD_CLOEXEC));
    if (!fd) return fd;
    for (size_t done = 0; done < bytes.size();) {
        // A write may take only part of the bytes; the loop goes on from done.
        ssize_t n = write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return uniqueFd();
        done += static_cast<size_t>(n);
    }
    // The child shares this descriptor's offset and would read end of file at once without the
    // rewind.
    if (lseek(fd.get(), 0, SEEK_SET) != 0) return uniqueFd();
    return fd;
}

} // namespace

int runFontTrial() {
    std::string font;
    char buf[65536];
    for (;;) {
        ssize_t n = read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 1;
        if (n == 0) break;
        font.append(buf, static_cast<size_t>(n));
    }
    return trial(font) ? 0 : 1;
}

bool trialAccepts(const std::string& program, const std::string& font, std::chrono::seconds limit) {
    uniqueFd in = memoryFile(font);
    if (!in) return false;
    processPlan run({program, fontTrialArg});
    // The plan gets the bare descriptor, so in must stay alive until runProcess returns.
    run.input = in.get();
    run.deadline = std::chrono::steady_clock::now() + limit;
    auto r = runProcess(run);
    return r && r->ok();
}

// On Linux this path names the running executable, so the trial uses the same program as the
// caller.
bool writerAccepts(const std::string& font) { return trialAccepts("/proc/self/exe", font); }

} // namespace tarvelo
