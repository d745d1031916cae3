#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orbelle::ui {

// What one grid cell shows.
struct LocalMediaCell {
    // Title of a Videos or Music item (at most three lines); empty in Photos.
    std::string title;
    // What a screen reader says for the cell: the title, a photo's file name.
    std::string name;
    // The formatted duration; empty: the label is hidden.
    std::string duration;
    // The camera mark of videos.
    bool isVideo = false;
    // Prepared for casting (green), or being prepared (spinning).
    bool prepared = false;
    bool preparing = false;
    // A thumbnail file; empty while there is none.
    std::string thumbnail;
    // Library artwork is shown faint (alpha 0.3), photos in full.
    bool faintThumbnail = false;
};

// What a source whose folder holds nothing shows in place of the grid.
struct EmptyFolder {
    // "You have no Photos!" and its kind.
    std::string title;
    // The folder that was read.
    std::string folder;

    bool operator==(const EmptyFolder&) const = default;
};

// The local-media screen as its controller sees it. The view asks the
// controller for the item count and each cell when it (re)loads.
class LocalMediaView {
public:
    virtual ~LocalMediaView() = default;
    virtual void setTitle(const std::string& title) = 0;
    virtual void reloadAll() = 0;
    virtual void reloadCell(std::size_t index) = 0;
    // The 2-pixel bar under the header; 0 hides the progress.
    virtual void setProgress(double fraction) = 0;
    // The activity overlay while a source loads.
    virtual void setBusy(bool busy) = 0;
    virtual void setCellSize(int side) = 0;
    // The empty state (its folder and a way to open a file) in place of
    // the grid; none: the grid.
    virtual void setEmptyFolder(const std::optional<EmptyFolder>& empty) = 0;
    // The item sheet: the buttons in order, the cancel button last; the
    // view answers with the controller's sheetAnswered(index).
    virtual void showItemSheet(const std::vector<std::string>& buttons) = 0;
    // The file picker (MPEG-4 video, JPEG, MP3); it answers with picked().
    virtual void showPicker() = 0;
    // Plays the file on this computer.
    virtual void playLocal(const std::string& path) = 0;
};

} // namespace orbelle::ui
