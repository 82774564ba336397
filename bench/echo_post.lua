-- wrk script: every request is a POST of one echoString call of about 1 KB.
local text = string.rep("abcdefghij", 60)
wrk.method = "POST"
wrk.headers["Content-Type"] = "text/xml; charset=utf-8"
wrk.headers["SOAPAction"] = "\"urn:quillon:echo#echoString\""
wrk.body = '<?xml version="1.0" encoding="UTF-8"?>\n' ..
  '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" ' ..
  'xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/" ' ..
  'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" ' ..
  'xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:ns="urn:quillon:echo">' ..
  '<SOAP-ENV:Body SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">' ..
  '<ns:echoString><inputString xsi:type="xsd:string">' .. text ..
  '</inputString></ns:echoString></SOAP-ENV:Body></SOAP-ENV:Envelope>'

-- Answers that are not 200 are counted by wrk ("Non-2xx or 3xx responses").
