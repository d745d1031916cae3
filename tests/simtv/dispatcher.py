"""Serves one generated Thrift service on one connection, with the faults the
tests ask for, and logs every call with its arguments.

The generated Python processor is not used: it cannot answer under a wrong
name, send an empty result or stall, and it would hide the arguments."""

import select

from thrift.Thrift import TApplicationException, TMessageType, TType
from thrift.transport.TTransport import TTransportException


class CallContext:
    """What a handler may know about the connection a call came on."""

    def __init__(self, local_address, peer, sid, tls, pads=None):
        self.local_address = local_address
        self.peer = peer
        self.sid = sid
        self.tls = tls
        # (initiator pad, responder pad) of a TLS connection to the external
        # authentication service.
        self.pads = pads


def _fields(spec):
    return [field for field in (spec or ()) if field]


class ServiceDispatcher:
    def __init__(self, service_name, module, handler, log, faults, stopping):
        self.service_name = service_name
        self._module = module
        self._handler = handler
        self._log = log
        self._faults = faults  # callable answering the current FaultSet
        self._stopping = stopping  # threading.Event set when the TV shuts down
        self.methods = list(module.Processor(handler)._processMap)

    def serve(self, sock, iprot, oprot, context):
        """Serves calls until the peer closes, a stall ends or a message of a
        type other than call or one-way arrives."""
        while not self._stopping.is_set():
            try:
                name, mtype, seqid = iprot.readMessageBegin()
            except (TTransportException, EOFError):
                return
            if mtype not in (TMessageType.CALL, TMessageType.ONEWAY):
                self._log.write("bad-message", service=self.service_name, method=name, type=mtype)
                return
            if name not in self.methods:
                iprot.skip(TType.STRUCT)
                iprot.readMessageEnd()
                self._log.write("call", service=self.service_name, method=name, unknown=True)
                self._write_exception(oprot, name, seqid, TApplicationException(
                    TApplicationException.UNKNOWN_METHOD, "Invalid method name: '%s'" % name))
                continue
            args = getattr(self._module, name + "_args")()
            args.read(iprot)
            iprot.readMessageEnd()
            values = [getattr(args, field[2]) for field in _fields(args.thrift_spec)]
            self._log.write("call", service=self.service_name, method=name, seqid=seqid, type=mtype,
                            args={field[2]: getattr(args, field[2]) for field in _fields(args.thrift_spec)})
            if not self._answer(sock, oprot, name, seqid, values, context):
                return

    def _answer(self, sock, oprot, name, seqid, values, context):
        """Answers one call; False ends the connection."""
        fault = self._faults().for_call(name)
        if fault:
            self._log.write("fault", service=self.service_name, method=name, mode=fault)
        if fault == "stall":
            wait_for_close(sock, self._stopping)
            return False
        outcome = self._outcome(fault, name, values, context)
        if isinstance(outcome, TApplicationException):
            self._write_exception(oprot, name, seqid, outcome)
            return True
        reply_name = self._other_method(name) if fault == "wrong-name" else name
        oprot.writeMessageBegin(reply_name, TMessageType.REPLY, seqid)
        outcome.write(oprot)
        oprot.writeMessageEnd()
        oprot.trans.flush()
        self._log.write("reply", service=self.service_name, method=name, name=reply_name, result=outcome)
        return True

    def _outcome(self, fault, name, values, context):
        """The result record to reply with, or the application exception.
        Every method the TV serves is two-way."""
        result_class = getattr(self._module, name + "_result")
        declared = self._declared_exception(result_class)
        result = result_class()
        if fault == "exception" or (fault == "player-exception" and not declared):
            return TApplicationException(TApplicationException.UNKNOWN, "simulated failure of %s" % name)
        if fault == "empty":
            return result
        if fault == "player-exception":
            setattr(result, declared[0], declared[1](**self._simulated_exception_fields(declared[1], name)))
            return result
        try:
            value = self._call_handler(name, values, context)
        except TApplicationException as e:
            return e
        except Exception as e:  # noqa: BLE001 - reported to the caller as the TV would
            if declared and isinstance(e, declared[1]):
                setattr(result, declared[0], e)
                return result
            self._log.write("handler-error", service=self.service_name, method=name, error=repr(e))
            return TApplicationException(TApplicationException.INTERNAL_ERROR, str(e))
        if any(field[0] == 0 for field in _fields(result_class.thrift_spec)):
            result.success = value
        return result

    def _call_handler(self, name, values, context):
        return getattr(self._handler, name)(context, *values)

    @staticmethod
    def _declared_exception(result_class):
        for field in _fields(result_class.thrift_spec):
            if field[0] == 1 and field[1] == TType.STRUCT:
                return field[2], field[3][0]
        return None

    @staticmethod
    def _simulated_exception_fields(exception_class, name):
        kinds = {field[2]: field[1] for field in _fields(exception_class.thrift_spec)}
        fields = {"message": "simulated failure of %s" % name}
        if kinds.get("code") == TType.I32:
            fields["code"] = 2  # UNKNOWN
        elif "code" in kinds:
            fields["code"] = "SIMULATED"
        return fields

    def _other_method(self, name):
        index = self.methods.index(name)
        return self.methods[(index + 1) % len(self.methods)]

    def _write_exception(self, oprot, name, seqid, exception):
        oprot.writeMessageBegin(name, TMessageType.EXCEPTION, seqid)
        exception.write(oprot)
        oprot.writeMessageEnd()
        oprot.trans.flush()
        self._log.write("reply", service=self.service_name, method=name, exception=exception.message,
                        exception_type=exception.type)


def wait_for_close(sock, stopping):
    """Holds a connection without answering until the peer goes away or the
    TV shuts down."""
    while not stopping.is_set():
        try:
            readable, _, _ = select.select([sock], [], [], 0.2)
            if readable and not sock.recv(4096):
                return
        except (OSError, ValueError):
            return
