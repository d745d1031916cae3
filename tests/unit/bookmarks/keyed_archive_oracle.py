#!/usr/bin/python3
"""An independent reader and writer of the keyed archiver's bookmark
archive, on the standard library's plistlib.

  keyed_archive_oracle.py write CASE OUT   writes the archive of a case
  keyed_archive_oracle.py read IN          checks the archive's layout and
                                           prints its list as JSON
"""

import json
import plistlib
import random
import sys
from plistlib import UID

ARRAY_CLASSES = {
    "NSArray": ["NSArray", "NSObject"],
    "NSMutableArray": ["NSMutableArray", "NSArray", "NSObject"],
}


def archive(objects, root=1):
    return {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": UID(root)}, "$objects": objects}


def simple(items, root_class="NSMutableArray", item_class="Bookmark"):
    """items: (title, url) pairs, None for nil."""
    objects = ["$null", None]
    members = []
    item_class_uid = None
    for title, url in items:
        entry = {}
        members.append(UID(len(objects)))
        objects.append(entry)
        for key, value in (("title", title), ("url", url)):
            if value is None:
                entry[key] = UID(0)
            else:
                entry[key] = UID(len(objects))
                objects.append(value)
        if item_class_uid is None:
            item_class_uid = len(objects)
            objects.append({"$classname": item_class, "$classes": [item_class, "NSObject"]})
        entry["$class"] = UID(item_class_uid)
    array_class = len(objects)
    objects.append({"$classname": root_class, "$classes": ARRAY_CLASSES.get(root_class, [root_class, "NSObject"])})
    objects[1] = {"NS.objects": members, "$class": UID(array_class)}
    return archive(objects)


def shared():
    # One string behind several references: both items and both keys.
    objects = ["$null", {"NS.objects": [UID(2), UID(3)], "$class": UID(6)},
               {"title": UID(4), "url": UID(4), "$class": UID(5)},
               {"title": UID(4), "url": UID(4), "$class": UID(5)},
               "same",
               {"$classname": "Bookmark", "$classes": ["Bookmark", "NSObject"]},
               {"$classname": "NSMutableArray", "$classes": ["NSMutableArray", "NSArray", "NSObject"]}]
    return archive(objects)


def mutable_string():
    objects = ["$null", {"NS.objects": [UID(2)], "$class": UID(7)},
               {"title": UID(3), "url": UID(5), "$class": UID(6)},
               {"NS.string": "held title", "$class": UID(4)},
               {"$classname": "NSMutableString", "$classes": ["NSMutableString", "NSString", "NSObject"]},
               "https://example.org/held",
               {"$classname": "Bookmark", "$classes": ["Bookmark", "NSObject"]},
               {"$classname": "NSArray", "$classes": ["NSArray", "NSObject"]}]
    return archive(objects)


def missing_key():
    objects = ["$null", {"NS.objects": [UID(2)], "$class": UID(5)},
               {"title": UID(3), "$class": UID(4)}, "no address",
               {"$classname": "Bookmark", "$classes": ["Bookmark", "NSObject"]},
               {"$classname": "NSMutableArray", "$classes": ["NSMutableArray", "NSArray", "NSObject"]}]
    return archive(objects)


def reordered():
    """Every object but "$null" in a shuffled order; references follow."""
    plain = simple([("first", "https://example.org/1"), ("second", None), ("third", "https://example.org/3")])
    objects = plain["$objects"]
    order = list(range(1, len(objects)))
    random.Random(7).shuffle(order)
    new_index = {old: new for new, old in enumerate([0] + order)}

    def remap(value):
        if isinstance(value, UID):
            return UID(new_index[value.data])
        if isinstance(value, dict):
            return {key: remap(item) for key, item in value.items()}
        if isinstance(value, list):
            return [remap(item) for item in value]
        return value

    shuffled = [None] * len(objects)
    for old, value in enumerate(objects):
        shuffled[new_index[old]] = remap(value)
    return archive(shuffled, root=new_index[1])


def large():
    return simple([("Bookmark %d" % n, "https://example.org/%d" % n) for n in range(10000)])


def wrong_item_class():
    return simple([("a", "b")], item_class="Channel")


def uid_out_of_range():
    plain = simple([("a", "b")])
    plain["$objects"][2]["title"] = UID(999)
    return plain


CASES = {
    "nsarray": lambda: simple([("One", "https://one.example/"), ("Two", "http://two.example/x?y=1")], "NSArray"),
    "nsmutablearray": lambda: simple([("One", "https://one.example/")]),
    "shared": shared,
    "mutable-string": mutable_string,
    "null-title": lambda: simple([(None, "https://example.org/untitled")]),
    "missing-key": missing_key,
    "non-ascii": lambda: simple([("Grüße – 日本語 😀", "https://bücher.example/ß")]),
    "empty": lambda: simple([]),
    "large": large,
    "reordered": reordered,
    "wrong-root": lambda: simple([("a", "b")], root_class="NSDictionary"),
    "wrong-item": wrong_item_class,
    "uid-out-of-range": uid_out_of_range,
}


def fail(message):
    print("oracle: " + message)
    sys.exit(1)


def text(objects, reference):
    if not isinstance(reference, UID):
        fail("a text is not a UID: %r" % (reference,))
    if reference.data == 0:
        return None
    value = objects[reference.data]
    if isinstance(value, str):
        return value
    if isinstance(value, dict) and "NS.string" in value:
        return value["NS.string"]
    fail("a text is not a string: %r" % (value,))


def read(path):
    with open(path, "rb") as source:
        data = source.read()
    if not data.startswith(b"bplist00"):
        fail("not a binary property list")
    top = plistlib.loads(data, fmt=plistlib.FMT_BINARY)
    if top.get("$archiver") != "NSKeyedArchiver" or top.get("$version") != 100000:
        fail("not a keyed archive: %r" % ({k: v for k, v in top.items() if k != "$objects"},))
    objects = top["$objects"]
    if objects[0] != "$null" or top["$top"] != {"root": UID(1)}:
        fail("the table does not start with $null and the root")
    root = objects[1]
    root_class = objects[root["$class"].data]
    if root_class != {"$classname": "NSMutableArray", "$classes": ["NSMutableArray", "NSArray", "NSObject"]}:
        fail("root class %r" % (root_class,))
    result = []
    for member in root["NS.objects"]:
        entry = objects[member.data]
        item_class = objects[entry["$class"].data]
        if item_class != {"$classname": "Bookmark", "$classes": ["Bookmark", "NSObject"]}:
            fail("item class %r" % (item_class,))
        if set(entry) != {"$class", "title", "url"}:
            fail("item keys %r" % (sorted(entry),))
        for key in ("title", "url"):
            if entry[key].data != 0 and not isinstance(objects[entry[key].data], str):
                fail("%s is not a plain string" % key)
        result.append([text(objects, entry["title"]), text(objects, entry["url"])])
    print(json.dumps(result))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "write":
        with open(sys.argv[3], "wb") as out:
            plistlib.dump(CASES[sys.argv[2]](), out, fmt=plistlib.FMT_BINARY, sort_keys=False)
    elif len(sys.argv) == 3 and sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        fail("usage: write CASE OUT | read IN")


if __name__ == "__main__":
    main()
