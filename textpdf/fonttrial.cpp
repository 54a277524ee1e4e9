// The writer trial runs in a forked child: a font that crashes cairo or
// FreeType then only costs that child.
#include "textpdf/writer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/units.h"

namespace {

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
    cairo_surface_finish(surface);
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
           cairo_font_face_status(ff) == CAIRO_STATUS_SUCCESS;
}

} // namespace

bool writerAccepts(const std::string& font) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) _exit(trial(font) ? 0 : 1);
    // A child stuck for this long is as good as refused.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
