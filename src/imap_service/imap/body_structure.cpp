/*
 * Flattens libetpan's parsed BODYSTRUCTURE tree into one string of lower-case words separated by
 * spaces. The walk goes depth first: body() picks the single-part or multipart branch, and both
 * come back to it for the bodies they enclose. All text passes through add(), and null pointers on
 * the way are skipped, so optional fields leave no trace. Nothing marks where one part ends and
 * the next begins.
 */
#include "imap_service/imap/body_structure.h"

#include <libetpan/libetpan.h>

namespace vo {
namespace {

class StructureText {
 public:
  // Recursion goes as deep as the bodies nest.
  void body(const mailimap_body* b) {
    if (b == nullptr) return;
    if (b->bd_type == MAILIMAP_BODY_1PART) one_part(b->bd_data.bd_body_1part);
    if (b->bd_type == MAILIMAP_BODY_MPART) multi_part(b->bd_data.bd_body_mpart);
  }
  std::string take() { return std::move(out_); }

 private:
  // "TEXT" then "Plain" gives "text plain". Only ASCII letters are changed, whatever the locale,
  // and other bytes pass as they are. A null adds nothing, but an empty string still adds its
  // separator.
  void add(const char* s) {
    if (s == nullptr) return;
    if (!out_.empty()) out_ += ' ';
    for (const char* p = s; *p != '\0'; ++p) out_ += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
  }

  // Name and value become two plain words, without "=": a charset parameter reads "charset utf-8".
  void params(const mailimap_body_fld_param* p) {
    if (p == nullptr || p->pa_list == nullptr) return;
    for (clistcell* c = p->pa_list->first; c != nullptr; c = c->next) {
      auto* one = static_cast<mailimap_single_body_fld_param*>(c->data);
      add(one->pa_name);
      add(one->pa_value);
    }
  }

  void disposition(const mailimap_body_fld_dsp* d) {
    if (d == nullptr) return;
    add(d->dsp_type);
    params(d->dsp_attributes);
  }

  void language(const mailimap_body_fld_lang* l) {
    if (l == nullptr) return;
    // lg_type says which member of the union is valid, so it is tested before either is read.
    if (l->lg_type == MAILIMAP_BODY_FLD_LANG_SINGLE) add(l->lg_data.lg_single);
    if (l->lg_type == MAILIMAP_BODY_FLD_LANG_LIST && l->lg_data.lg_list != nullptr)
      for (clistcell* c = l->lg_data.lg_list->first; c != nullptr; c = c->next) add(static_cast<char*>(c->data));
  }

  // Nested lists are flattened in order; an extension that is neither a string nor a list, such as
  // a number, is left out.
  void extensions(const clist* list) {
    if (list == nullptr) return;
    for (clistcell* c = list->first; c != nullptr; c = c->next) {
      auto* e = static_cast<mailimap_body_extension*>(c->data);
      if (e->ext_type == MAILIMAP_BODY_EXTENSION_NSTRING) add(e->ext_data.ext_nstring);
      if (e->ext_type == MAILIMAP_BODY_EXTENSION_LIST) extensions(e->ext_data.ext_body_extension_list);
    }
  }

  void fields(const mailimap_body_fields* f) {
    if (f == nullptr) return;
    params(f->bd_parameter);
    add(f->bd_id);
    add(f->bd_description);
    if (f->bd_encoding != nullptr) {
      // Indexed by libetpan's encoding constants, so the order must follow theirs: 3 is "base64".
      // A value outside the table falls back to the server's own word.
      static const char* const kNames[] = {"7bit", "8bit", "binary", "base64", "quoted-printable"};
      int t = f->bd_encoding->enc_type;
      add(t >= 0 && t < MAILIMAP_BODY_FLD_ENC_OTHER ? kNames[t] : f->bd_encoding->enc_value);
    }
  }

  void media_basic(const mailimap_media_basic* m) {
    if (m == nullptr) return;
    // The order follows libetpan's media constants in the same way: 2 is "image".
    static const char* const kTypes[] = {"application", "audio", "image", "message", "video"};
    add(m->med_type >= 0 && m->med_type < MAILIMAP_MEDIA_BASIC_OTHER ? kTypes[m->med_type] : m->med_basic_type);
    add(m->med_subtype);
  }

  void one_part(const mailimap_body_type_1part* p) {
    if (p == nullptr) return;
    switch (p->bd_type) {
      case MAILIMAP_BODY_TYPE_1PART_BASIC:
        if (p->bd_data.bd_type_basic != nullptr) {
          media_basic(p->bd_data.bd_type_basic->bd_media_basic);
          fields(p->bd_data.bd_type_basic->bd_fields);
        }
        break;
      case MAILIMAP_BODY_TYPE_1PART_MSG:
        if (p->bd_data.bd_type_msg != nullptr) {
          // libetpan keeps no media type for this kind of part, so both words are written out. The
          // enclosed message's structure follows the part's own fields; its envelope is not
          // rendered.
          add("message");
          add("rfc822");
          fields(p->bd_data.bd_type_msg->bd_fields);
          body(p->bd_data.bd_type_msg->bd_body);
        }
        break;
      case MAILIMAP_BODY_TYPE_1PART_TEXT:
        if (p->bd_data.bd_type_text != nullptr) {
          add("text");
          add(p->bd_data.bd_type_text->bd_media_text);
          fields(p->bd_data.bd_type_text->bd_fields);
        }
        break;
      default:
        break;
    }
    // Extension data is optional in a server's answer, so this pointer may be null.
    if (const auto* ext = p->bd_ext_1part) {
      add(ext->bd_md5);
      disposition(ext->bd_disposition);
      language(ext->bd_language);
      add(ext->bd_loc);
      extensions(ext->bd_extension_list);
    }
  }

  // Child parts come before the multipart's own parameters, so a boundary appears after all the
  // words of the parts it separates.
  void multi_part(const mailimap_body_type_mpart* p) {
    if (p == nullptr) return;
    add("multipart");
    add(p->bd_media_subtype);
    if (p->bd_list != nullptr)
      for (clistcell* c = p->bd_list->first; c != nullptr; c = c->next) body(static_cast<mailimap_body*>(c->data));
    if (const auto* ext = p->bd_ext_mpart) {
      params(ext->bd_parameter);
      disposition(ext->bd_disposition);
      language(ext->bd_language);
      add(ext->bd_loc);
      extensions(ext->bd_extension_list);
    }
  }

  std::string out_;
};

}  // namespace

// Only reads the tree, which stays the caller's to free; a null body gives an empty string.
std::string render_body_structure(const mailimap_body* body) {
  StructureText text;
  text.body(body);
  return text.take();
}

}  // namespace vo
