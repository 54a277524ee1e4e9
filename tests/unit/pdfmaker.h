// Small PDFs made with the library for the tests, and the outside readers
// (qpdf, poppler) that judge what the tools wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct docShape {
    int pages = 3;
    int imageBytes = 0;              // each page draws an image of this many random bytes
    bool sameImage = false;          // every page's image has the same bytes
    int imageKinds = 0;              // above 0: page i's image has the bytes of page i % imageKinds
    bool sharedResources = false;    // one resource dictionary listing every page's image
    bool copiesPerPage = false;      // each page its own (identical) font and image objects
    bool font = false;               // text in an embedded TrueType font, else Helvetica
    int unusedImages = 0;            // images listed in the resources but never drawn
    int inheritedRotate = 0;         // /Rotate on the page tree node
    bool pieceInfo = false;          // catalog /PieceInfo
    std::string text = "page";       // page i shows "<text> <i>"
};

void makePDF(const std::string& path, const docShape& shape);

// Runs a shell command; returns its standard output, and its status in status.
std::string run(const std::string& cmd, int* status = nullptr);

// qpdf --check passes and pdfinfo counts pages.
void expectValidPDF(const std::string& path, int pages);

// pdftotext of the whole file, pages separated by form feeds.
std::string textOf(const std::string& path);

// Image lines of pdfimages -list.
int imageCount(const std::string& path);

// The rotation of each page as pdfinfo shows it.
std::vector<int> rotationsOf(const std::string& path);

int64_t sizeOf(const std::string& path);
