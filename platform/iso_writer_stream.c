/* The stream class through which libisofs reads a file of the tree. It is
 * written in C because libisofs declares its stream structures for C only;
 * the work is done by the functions of iso_writer.cc. */
#include <stdint.h>
#include <stdlib.h>
#include <sys/types.h>

#define LIBISOFS_WITHOUT_LIBBURN yes
#include <libisofs/libisofs.h>

int rnmap_iso_source_open(void* data);
int rnmap_iso_source_close(void* data);
off_t rnmap_iso_source_size(void* data);
int rnmap_iso_source_read(void* data, void* buf, size_t count);
ino_t rnmap_iso_source_id(void* data);
void rnmap_iso_source_free(void* data);

static int Open(IsoStream* s) { return rnmap_iso_source_open(s->data); }
static int Close(IsoStream* s) { return rnmap_iso_source_close(s->data); }
static off_t Size(IsoStream* s) { return rnmap_iso_source_size(s->data); }
static int Read(IsoStream* s, void* buf, size_t count) {
  return rnmap_iso_source_read(s->data, buf, count);
}
static int Repeatable(IsoStream* s) { return 1; }
/* Each file its own identity: libisofs takes equal identities for one file
 * with two names, and two files of the tree are never merged here. */
static void Id(IsoStream* s, unsigned int* fs_id, dev_t* dev_id, ino_t* ino_id) {
  *fs_id = 0;
  *dev_id = 0;
  *ino_id = rnmap_iso_source_id(s->data);
}
static void Free(IsoStream* s) { rnmap_iso_source_free(s->data); }
static int UpdateSize(IsoStream* s) { return ISO_SUCCESS; }

static IsoStreamIface source_class = {
    1, {'u', 's', 'e', 'r'}, Open, Close, Size, Read, Repeatable, Id, Free, UpdateSize,
};

IsoStream* rnmap_iso_source_stream(void* data) {
  IsoStream* s = calloc(1, sizeof(IsoStream));
  if (s == NULL) return NULL;
  s->class = &source_class;
  s->refcount = 1;
  s->data = data;
  return s;
}

ino_t rnmap_iso_next_serial(void) { return ++serial_id; }
