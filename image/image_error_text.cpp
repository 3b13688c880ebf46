/*
 * Puts an ImageError into Italian words. One function maps the code alone; the other also takes
 * the path and, for a file that could not be opened, words the refusal by its extension, falling
 * back on the plain mapping otherwise. Neither opens the file.
 */
#include "image/image.h"

#include <cctype>
#include <string>

#include "image/file_types.h"

namespace image {

// The texts are string literals, so the pointer stays valid and the caller frees nothing.
const char* ImageErrorText(ImageError error) {
  switch (error) {
    case ImageError::kNone:
      return "nessun errore";
    case ImageError::kCannotOpen:
      return "il file non si apre, o non è un file FITS";
    case ImageError::kNoImage:
      return "il file non contiene un'immagine";
    case ImageError::kUnsupportedType:
      return "il tipo di dati (BITPIX) non è tra quelli di FITS";
    case ImageError::kUnsupportedShape:
      return "l'immagine non ha due dimensioni (o tre, con 1 o 3 piani)";
    case ImageError::kTruncated:
      return "il file è troncato: contiene meno dati di quanti ne dichiara l'intestazione";
    case ImageError::kTooLarge:
      return "l'immagine è troppo grande (oltre 2^28 pixel, o oltre la memoria disponibile)";
    case ImageError::kNoValidPixels:
      return "tutti i pixel sono vuoti (BLANK o NaN)";
    case ImageError::kReadFailed:
      return "i dati non si leggono";
    case ImageError::kBadScaling:
      return "BSCALE o BZERO non sono validi (BSCALE 0, o valori oltre quelli di un float)";
    case ImageError::kNotRegularFile:
      return "non è un file normale (è una cartella, una pipe o un dispositivo)";
    case ImageError::kReaderFailed:
      return "la lettura si è interrotta sul contenuto del file, che è danneggiato o non è "
             "un'immagine";
    case ImageError::kReaderTimedOut:
      return "la lettura non è finita nel tempo concesso";
    case ImageError::kRawUnreadable:
      return "il file raw della fotocamera non si legge (LibRaw lo riconosce ma non lo decodifica, "
             "o non ha un mosaico di pixel che si possa misurare)";
  }
  // Reached by a value outside the cases above; with no default there, a compiler can warn of an
  // enumerator left out.
  return "errore sconosciuto";
}

std::string RefusalText(ImageError error, const std::filesystem::path& path) {
  if (error == ImageError::kCannotOpen) {
    std::string extension = path.extension().string();
    // Through unsigned char, since tolower is undefined for a negative char, as a UTF-8 byte may
    // be. ".PNG" becomes ".png", the form compared below.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (IsCameraRawExtension(extension)) {
      // Drops the dot for the message. substr(1) throws on an empty string, so the test above must
      // not accept one.
      std::string upper = extension.substr(1);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return "il nome dice un file raw di fotocamera (" + upper +
             "), ma LibRaw non lo riconosce (né è FITS, PNG, TIFF o JPEG)";
    }
    static const std::pair<const char*, const char*> kFormats[] = {
        {".png", "PNG"}, {".tif", "TIFF"}, {".tiff", "TIFF"}, {".jpg", "JPEG"}, {".jpeg", "JPEG"}};
    for (const auto& [suffix, format] : kFormats) {
      if (extension == suffix) {
        return std::string("il nome dice ") + format + ", ma il contenuto non è un'immagine " +
               format + " (né FITS)";
      }
    }
  }
  // Also for kCannotOpen where the extension is empty or matched nothing above.
  return ImageErrorText(error);
}

}  // namespace image
